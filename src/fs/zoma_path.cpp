#include "fs/zoma_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "fs/ascii.h"
#include "fs/path_text.h"

namespace zoma {
namespace {

bool isDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Scratch space for the directory listings. Every call reads its listings afresh
// into it; nothing in it outlives the listing it was read for. A listing read
// straight into a reused buffer costs no allocation and none of the status and
// descriptor-flag queries that opening a directory stream makes. The system
// fills the whole buffer whatever the position of the match, so a small one
// stops the reading closer to the match; 2048 bytes (some fifty entries) was the
// fastest size measured on a collection of composer directories of 5 to 450 tunes.
constexpr std::size_t kListingBytes = 2048;
alignas(dirent64) char listing[kListingBytes];

// Appends "/" and the first entry of the directory fd matching wanted to
// outPath. False when no entry matches, the directory cannot be read, or the
// result would not fit.
bool appendMatch(int fd, const char* wanted, PathText& outPath) {
  for (;;) {
    ssize_t got = ::getdents64(fd, listing, sizeof listing);
    if (got <= 0) return false;
    for (ssize_t pos = 0; pos < got;) {
      const dirent64* entry = reinterpret_cast<const dirent64*>(listing + pos);
      pos += entry->d_reclen;
      if (isDotEntry(entry->d_name) || !equalsIgnoringCase(entry->d_name, wanted)) continue;
      return outPath.append("/") && outPath.append(entry->d_name);
    }
  }
}

}  // namespace

bool equalsIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (foldAsciiCase(*a) != foldAsciiCase(*b)) return false;
  }
  return *a == *b;
}

bool getZOMApath(PathText& outPath, const char* path) {
  outPath.clear();
  if (*path == '\0') return false;
  PathCursor cursor(path);
  if (!cursor.isValid()) return false;
  outPath.append("..");
  // Each step lists the directory reached so far; the next one is opened relative
  // to it, so the path is not walked again from the start for every component.
  int fd = ::open("..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd >= 0) {
    bool found = appendMatch(fd, cursor.current(), outPath);
    bool more = found && cursor.next();
    int next = more ? ::openat(fd, lastPathComponent(outPath.text()), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ::close(fd);
    if (found && !more) return true;
    fd = next;
  }
  outPath.clear();
  return false;
}

}  // namespace zoma

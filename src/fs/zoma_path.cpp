#include "fs/zoma_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "fs/path_text.h"

namespace zoma {
namespace {

char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Appends "/" and the first entry of dir matching wanted to outPath. False when no
// entry matches or the result would not fit.
bool appendMatch(DIR* dir, const char* wanted, PathText& outPath) {
  while (const dirent* entry = ::readdir(dir)) {
    if (isDotEntry(entry->d_name) || !equalsIgnoringCase(entry->d_name, wanted)) continue;
    return outPath.append("/") && outPath.append(entry->d_name);
  }
  return false;
}

}  // namespace

bool equalsIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (foldCase(*a) != foldCase(*b)) return false;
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
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      break;
    }
    const char* wanted = cursor.current();
    bool found = appendMatch(dir, wanted, outPath);
    bool more = found && cursor.next();
    fd = more ? ::openat(::dirfd(dir), lastPathComponent(outPath.text()),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC)
              : -1;
    ::closedir(dir);
    if (found && !more) return true;
  }
  outPath.clear();
  return false;
}

}  // namespace zoma

#include "platform/collection_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <vector>

#include "platform/linux_calls.h"
#include "platform/posix/fd_io.h"

#if ZOMA_LINUX_CALLS
#include <sys/sysmacros.h>
#endif

namespace zoma {
namespace {

// The words of one line, split at spaces.
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// A whole word as a number in base; false when it is anything else.
template <typename Number>
bool numberOf(std::string_view word, int base, Number& value) {
  const char* end = word.data() + word.size();
  auto [stop, error] = std::from_chars(word.data(), end, value, base);
  return error == std::errc() && stop == end && !word.empty();
}

// "major:minor:inode", the device in hex and the inode in decimal.
bool sameFile(std::string_view word, unsigned long deviceMajor, unsigned long deviceMinor,
              unsigned long long inode) {
  std::size_t first = word.find(':');
  std::size_t second = first == std::string_view::npos ? first : word.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  unsigned long lockMajor = 0, lockMinor = 0;
  unsigned long long lockInode = 0;
  return numberOf(word.substr(0, first), 16, lockMajor) &&
         numberOf(word.substr(first + 1, second - first - 1), 16, lockMinor) &&
         numberOf(word.substr(second + 1), 10, lockInode) && lockMajor == deviceMajor &&
         lockMinor == deviceMinor && lockInode == inode;
}

#if ZOMA_LINUX_CALLS
// /proc/locks whole; empty when it cannot be read. Its size is not known
// before it is read.
std::string readLockTable() {
  std::string text;
  int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char block[4096];
  for (;;) {
    ssize_t got = readFully(fd, block, sizeof block);
    if (got < 0) text.clear();
    if (got <= 0) break;
    text.append(block, static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < sizeof block) break;
  }
  ::close(fd);
  return text;
}
#endif

}  // namespace

CollectionLock::Outcome CollectionLock::take(const char* directory, Mode mode) {
  int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Outcome::kNotOpened;
  int operation = (mode == Mode::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    fd_ = fd;
    return Outcome::kTaken;
  }
  int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) return Outcome::kHeld;
  if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL) return Outcome::kNotSupported;
  return Outcome::kFailed;
}

void CollectionLock::release() {
  // Closing the only descriptor of the open directory ends its flock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool canNameLockHolder() { return ZOMA_LINUX_CALLS != 0; }

long collectionLockHolder(const char* directory) {
#if ZOMA_LINUX_CALLS
  struct stat info;
  if (::stat(directory, &info) != 0) return 0;
  return flockHolderIn(readLockTable(), major(info.st_dev), minor(info.st_dev),
                       static_cast<unsigned long long>(info.st_ino));
#else
  // Only Linux lists the holders of a flock.
  (void)directory;
  return 0;
#endif
}

long flockHolderIn(std::string_view locks, unsigned long deviceMajor, unsigned long deviceMinor,
                   unsigned long long inode) {
  while (!locks.empty()) {
    std::size_t end = locks.find('\n');
    std::string_view line = locks.substr(0, end);
    locks.remove_prefix(end == std::string_view::npos ? locks.size() : end + 1);
    // "N: FLOCK <kind> <access> <pid> <device>:<inode> <start> <end>"; a
    // waiter's line has "->" before FLOCK and holds nothing.
    std::vector<std::string_view> words = wordsOf(line);
    long pid = 0;
    if (words.size() >= 6 && words[1] == "FLOCK" && numberOf(words[4], 10, pid) && pid > 0 &&
        sameFile(words[5], deviceMajor, deviceMinor, inode))
      return pid;
  }
  return 0;
}

}  // namespace zoma

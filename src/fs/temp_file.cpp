#include "fs/temp_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fs/path_text.h"

namespace zoma {
namespace {

unsigned long tempCounter = 0;

}  // namespace

int createTempBeside(PathText& tempPath, const char* target, mode_t mode) {
  const char* slash = std::strrchr(target, '/');
  int dirLength = slash == nullptr ? 1 : static_cast<int>(slash - target);
  const char* dir = slash == nullptr ? "." : target;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!tempPath.format("%.*s/.zoma-%ld-%lu.tmp", dirLength, dir,
                         static_cast<long>(::getpid()), ++tempCounter)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd = ::open(tempPath.text(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool renameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // File systems without RENAME_NOREPLACE: link refuses an existing name too.
  if (::link(from, to) == 0) {
    ::unlink(from);
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return false;
  // FAT and exFAT have neither: test that the exact name is free, then rename.
  // Another process creating that name between the test and the rename would
  // lose its file; nothing of this tool's own does that while it runs.
  struct stat info;
  if (::lstat(to, &info) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return ::rename(from, to) == 0;
}

}  // namespace zoma

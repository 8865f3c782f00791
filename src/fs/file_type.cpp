#include "fs/file_type.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zoma {

bool isDirectory(const char* path) {
  if (path == nullptr) return false;
  // The same open that a directory listing starts with, without its allocation.
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool isRegularFile(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace zoma

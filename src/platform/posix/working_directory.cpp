/*
 * Reads and changes the working directory, which the whole process shares, and resolves paths
 * against it.
 */
#include "platform/working_directory.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zoma {

std::string workingDirectory() {
  std::string path(256, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    // Only ERANGE means the buffer was short; it doubles from 256 bytes, and the last try has 2
    // MiB.
    if (errno != ERANGE || path.size() > (1u << 20)) return std::string();
    path.resize(path.size() * 2);
  }
  path.resize(path.find('\0'));
  return path;
}

bool enterDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

bool resolvePath(const std::string& path, std::string& resolved, std::string& why) {
  // Given null, realpath allocates the result, so it is freed once copied.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  resolved = real;
  ::free(real);
  return true;
}

std::string systemPathText(const std::string& path) { return path; }

}  // namespace zoma

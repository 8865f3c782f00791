/*
 * Repeats read and write until the full count is moved, as one call may transfer less or be
 * interrupted by a signal.
 */
#include "fs/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace zoma {

ssize_t readFully(int fd, void* buffer, std::size_t count) {
  char* into = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t got = ::read(fd, into + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    // End of input is no error: the caller gets the shorter count.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

bool writeFully(int fd, const void* buffer, std::size_t count) {
  const char* from = static_cast<const char*>(buffer);
  while (count > 0) {
    ssize_t put = ::write(fd, from, count);
    if (put < 0 && errno == EINTR) continue;
    // Zero counts as failure too, as retrying it could loop forever.
    if (put <= 0) return false;
    from += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace zoma

/*
 * Moves whole buffers through raw descriptors, hiding short transfers and EINTR; writeBlocks tries
 * a single writev, then has writeFully finish each block.
 */
#include "platform/posix/fd_io.h"

#include <sys/uio.h>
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
    // A write that takes nothing counts as a failure, since retrying it could loop forever.
    if (put <= 0) return false;
    from += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

bool writeBlocks(int fd, const Block* blocks, int count) {
  // The first blocks go in one gathered write; the loop below writes what it
  // left, and the blocks beyond these.
  constexpr int kGathered = 16;
  iovec gathered[kGathered] = {};
  int first = count < kGathered ? count : kGathered;
  for (int i = 0; i < first; ++i) gathered[i] = iovec{const_cast<void*>(blocks[i].data), blocks[i].size};
  ssize_t done = ::writev(fd, gathered, first);
  int failure = 0;
  // A failed writev counts as 0 bytes written, so the loop tries every block again and meets any
  // lasting error itself.
  std::size_t written = done > 0 ? static_cast<std::size_t>(done) : 0;
  for (int i = 0; i < count; ++i) {
    // With blocks of 10 and 20 bytes and 15 written, the first is skipped whole and the second
    // resumes at its byte 5.
    std::size_t skip = written < blocks[i].size ? written : blocks[i].size;
    written -= skip;
    const char* data = static_cast<const char*>(blocks[i].data) + skip;
    // The first error is kept; EIO replaces an errno of 0, so that failure cannot read as success.
    if (!writeFully(fd, data, blocks[i].size - skip) && failure == 0) failure = errno != 0 ? errno : EIO;
  }
  errno = failure;
  return failure == 0;
}

}  // namespace zoma

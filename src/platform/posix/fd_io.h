#ifndef ZOMA_PLATFORM_POSIX_FD_IO_H_
#define ZOMA_PLATFORM_POSIX_FD_IO_H_

#include <sys/types.h>

#include <cstddef>

#include "fs/disk_types.h"

namespace zoma {

// Reads until count bytes are in or the file ends, retrying after interruptions
// and short reads. Returns the bytes read, or -1 on a read error.
[[nodiscard]] ssize_t readFully(int fd, void* buffer, std::size_t count);

// Writes all count bytes, retrying after interruptions and partial writes.
// False when a write fails (a full disk, a file-size limit).
[[nodiscard]] bool writeFully(int fd, const void* buffer, std::size_t count);

// Writes the blocks in order with one gathered write where the system takes
// them whole, completing a partial write block by block. Every block is tried
// even after a failure; false (errno set) when any byte was not written.
[[nodiscard]] bool writeBlocks(int fd, const Block* blocks, int count);

}  // namespace zoma

#endif  // ZOMA_PLATFORM_POSIX_FD_IO_H_

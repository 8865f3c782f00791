#ifndef ZOMA_FS_DISK_TYPES_H_
#define ZOMA_FS_DISK_TYPES_H_

// The values the Disk speaks in, of fixed width on every system: a platform's
// own types (off_t, mode_t, ino_t, timespec, iovec) are as narrow as 16 or 32
// bits on some, and stay inside its Disk.

#include <cstddef>
#include <cstdint>

namespace zoma {

// A size of a file, or an offset in one, in bytes.
using FileSize = std::int64_t;
// A count of bytes read, or -1 for a read error.
using ReadCount = std::int64_t;
// Permission bits, as POSIX numbers them (the 07777 bits); a disk without
// them tells 0777 or 0.
using Permissions = std::uint32_t;
// An owner or a group, as the system numbers them; 0 where it has none.
using OwnerId = std::uint32_t;
// A device, and a file's index on its device (an inode number on POSIX, the
// volume serial and file index on Windows): together they name one file.
using DeviceId = std::uint64_t;
using FileIndex = std::uint64_t;

// A time as the file system keeps it: seconds since 1970 and the fraction.
struct FileTime {
  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};

// Bytes to write, as one of several gathered into one write.
struct Block {
  const void* data;
  std::size_t size;
};

}  // namespace zoma

#endif  // ZOMA_FS_DISK_TYPES_H_

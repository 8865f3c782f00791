/*
 * Buffers unsynced file contents: hold copies the whole backing file into the map before its first
 * change, and store writes that copy back, drops it and syncs.
 */
#include "held_files.h"

#include <unistd.h>

#include <cerrno>

namespace crashfs {

std::string* HeldFiles::find(ino_t ino) {
  auto it = held_.find(ino);
  return it == held_.end() ? nullptr : &it->second;
}

std::string* HeldFiles::hold(ino_t ino, int fd) {
  if (std::string* held = find(ino)) return held;
  // Filled outside the map, so a failed read leaves no partial entry behind.
  std::string bytes;
  char buffer[65536];
  for (off_t at = 0;;) {
    ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return nullptr;
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
    at += got;
  }
  return &(held_[ino] = std::move(bytes));
}

int HeldFiles::store(ino_t ino, int fd) {
  auto it = held_.find(ino);
  if (it != held_.end()) {
    const std::string& bytes = it->second;
    for (size_t done = 0; done < bytes.size();) {
      ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return errno;
      done += static_cast<size_t>(put);
    }
    // pwrite never shortens a file: 10 bytes held over a 100-byte file would leave 90 old ones.
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return errno;
    held_.erase(it);
  }
  // Runs even when nothing was held.
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace crashfs

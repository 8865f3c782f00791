/*
 * Computes the room from statvfs; on failure bytes is left untouched.
 */
#include "platform/free_space.h"

#include <sys/statvfs.h>

namespace zoma {

bool freeBytes(const char* path, std::uint64_t& bytes) {
  struct statvfs drive;
  if (::statvfs(path, &drive) != 0) return false;
  // f_bavail counts units of f_frsize; widening it first keeps the product in 64 bits.
  bytes = static_cast<std::uint64_t>(drive.f_bavail) * drive.f_frsize;
  return true;
}

}  // namespace zoma

#include "platform/free_space.h"

#include <windows.h>

#include "platform/win32/long_path.h"

namespace zoma {

bool freeBytes(const char* path, std::uint64_t& bytes) {
  std::wstring wide;
  ULARGE_INTEGER available;
  // The caller's share: quotas included, as for an unprivileged POSIX process.
  if (!longPathHere(path, wide) || !GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return false;
  bytes = available.QuadPart;
  return true;
}

}  // namespace zoma

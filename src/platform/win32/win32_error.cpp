/*
 * Sorts Win32 error codes into the few FsError kinds with one stateless switch, so that callers on
 * Windows can decide by kind alone. A code without a case of its own comes out as kIo.
 */
#include "platform/win32/win32_error.h"

#include <windows.h>

namespace zoma {
namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's winerror.h lacks.
constexpr DWORD kDiskQuotaExceeded = 1295;

}  // namespace

FsError fsErrorFromWin32(std::uint32_t error) {
  switch (error) {
    case ERROR_SUCCESS: return FsError::kNone;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:  // a name on the way is a file: ENOTDIR
      return FsError::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return FsError::kExists;
    case ERROR_INVALID_FUNCTION:  // FAT and exFAT asked for a hard link
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_TOO_MANY_LINKS: return FsError::kNotSupported;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded:
    case ERROR_FILE_TOO_LARGE: return FsError::kNoSpace;
    // Several causes share kDenied, so code that must tell them apart has to look at the raw code
    // first: evenIfReadOnly retries for ERROR_ACCESS_DENIED but not for a sharing violation, which
    // clearing the read-only attribute would not cure.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CURRENT_DIRECTORY: return FsError::kDenied;
    case ERROR_DIR_NOT_EMPTY: return FsError::kNotEmpty;
    default: return FsError::kIo;
  }
}

}  // namespace zoma

#ifndef ZOMA_PLATFORM_WIN32_WIN32_ERROR_H_
#define ZOMA_PLATFORM_WIN32_WIN32_ERROR_H_

#include <cstdint>

#include "fs/disk.h"

namespace zoma {

// The FsError of a Win32 error code (GetLastError), the one place they are
// translated: a sharing violation (another program has the file open
// without sharing it) and a write-protected medium count as denied, a name
// Windows refuses and a volume without the call as not supported.
FsError fsErrorFromWin32(std::uint32_t error);

}  // namespace zoma

#endif  // ZOMA_PLATFORM_WIN32_WIN32_ERROR_H_

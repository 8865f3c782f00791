#include "platform/archive_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/win32/long_path.h"

namespace zoma {

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) _close(fd_);
}

bool ArchiveFile::open(const char* path, std::string& why) {
  std::wstring wide;
  if (!longPathHere(path, wide)) {
    why = "it cannot be opened: " + win32ErrorText(ERROR_INVALID_NAME);
    return false;
  }
  // A C runtime descriptor, which libarchive reads on Windows as on POSIX.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    why = "it cannot be opened: " + win32ErrorText(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    why = "it is not a regular file";
    return false;
  }
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd_ < 0) {
    CloseHandle(handle);
    why = "it cannot be opened: too many open files";
    return false;
  }
  size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return true;
}

// Windows has no per-thread UTF-8 locale in the C runtime the tool links
// (msvcrt); names come as the archive stores them.
struct Utf8Names::Locales {};
Utf8Names::Utf8Names() = default;
Utf8Names::~Utf8Names() = default;

}  // namespace zoma

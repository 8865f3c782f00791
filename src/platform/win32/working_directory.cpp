/*
 * Reads and changes the process's working directory and resolves paths through their links. Paths
 * coming in pass through longPathHere before a Win32 call sees them, and paths going out return
 * through toolPathOf.
 */
#include "platform/working_directory.h"

#include <windows.h>

#include "platform/win32/long_path.h"
#include "platform/win32/wide_path.h"

namespace zoma {

std::string workingDirectory() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring directory(size, L'\0');
  // The first call counts the terminating null, this one does not: for "C:\x" size is 5 and got is
  // 4. So got >= size means the directory grew longer between the calls.
  DWORD got = size == 0 ? 0 : GetCurrentDirectoryW(size, directory.data());
  if (got == 0 || got >= size) return std::string();
  directory.resize(got);
  return toolPathOf(directory);
}

bool enterDirectory(const std::string& path) {
  std::wstring wide;
  if (!longPathHere(path.c_str(), wide)) return false;
  // The short form where it fits: before Windows 10's opt-in to long paths,
  // SetCurrentDirectoryW refuses the "\\?\" form.
  if (wide.size() < MAX_PATH + 4 && wide.rfind(L"\\\\?\\UNC\\", 0) != 0) {
    // Cuts the four characters of "\\?\". A UNC path is kept out, as the cut would leave the
    // relative "UNC\server\share".
    std::wstring plain = wide.substr(4);
    if (SetCurrentDirectoryW(plain.c_str())) return true;
  }
  return SetCurrentDirectoryW(wide.c_str()) != 0;
}

bool resolvePath(const std::string& path, std::string& resolved, std::string& why) {
  std::wstring wide;
  if (!longPathHere(path.c_str(), wide)) {
    why = win32ErrorText(ERROR_INVALID_NAME);
    return false;
  }
  // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows links to their end; backup semantics let
  // directories open too.
  HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    why = win32ErrorText(GetLastError());
    return false;
  }
  std::wstring real(32768, L'\0');
  DWORD got = GetFinalPathNameByHandleW(handle, real.data(), static_cast<DWORD>(real.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // Saved before CloseHandle, which may overwrite it.
  DWORD error = GetLastError();
  CloseHandle(handle);
  if (got == 0 || got >= real.size()) {
    why = win32ErrorText(error);
    return false;
  }
  real.resize(got);
  resolved = toolPathOf(real);
  return true;
}

std::string systemPathText(const std::string& path) { return windowsPathText(path); }

}  // namespace zoma

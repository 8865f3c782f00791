// The collection lock on Windows: a byte-range lock (LockFileEx) on a lock
// file named after the main directory's identity (volume serial and file
// index) in the user's temporary directory, so that nothing is written to the
// collection, as on POSIX. Its holder writes its process id at the start of
// the file; the range locked lies far beyond it, because Windows' range
// locks are mandatory and would keep others from reading it. The lock ends
// with the handle, so a run that is killed leaves none behind.

#include "platform/collection_lock.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <charconv>
#include <string>

#include "platform/win32/long_path.h"

namespace zoma {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kLockedOffsetHigh = 0x40000000;  // byte 2^62, one byte long

// The lock file of directory; empty when the directory cannot be opened.
std::wstring lockFileOf(const char* directory) {
  std::wstring wide;
  if (!longPathHere(directory, wide)) return std::wstring();
  HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::wstring();
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  CloseHandle(handle);
  wchar_t temp[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (!known || length == 0 || length > MAX_PATH) return std::wstring();
  wchar_t name[64];
  swprintf(name, 64, L"zoma-update-%08lx-%08lx%08lx.lock", static_cast<unsigned long>(info.dwVolumeSerialNumber),
           static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow));
  return std::wstring(temp, length) + name;
}

HANDLE openLockFile(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool lockRange(HANDLE file, bool exclusive) {
  OVERLAPPED at = {};
  at.OffsetHigh = kLockedOffsetHigh;
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return LockFileEx(file, flags, 0, 1, 0, &at) != 0;
}

void unlockRange(HANDLE file) {
  OVERLAPPED at = {};
  at.OffsetHigh = kLockedOffsetHigh;
  UnlockFileEx(file, 0, 1, 0, &at);
}

void writeHolder(HANDLE file) {
  std::string id = std::to_string(GetCurrentProcessId()) + "\n";
  OVERLAPPED at = {};
  DWORD written = 0;
  LARGE_INTEGER length;
  length.QuadPart = static_cast<LONGLONG>(id.size());
  // The id of a holder before may be longer.
  if (WriteFile(file, id.data(), static_cast<DWORD>(id.size()), &written, &at) &&
      SetFilePointerEx(file, length, nullptr, FILE_BEGIN))
    SetEndOfFile(file);
}

}  // namespace

CollectionLock::Outcome CollectionLock::take(const char* directory, Mode mode) {
  std::wstring path = lockFileOf(directory);
  if (path.empty()) return Outcome::kNotOpened;
  HANDLE file = openLockFile(path);
  if (file == INVALID_HANDLE_VALUE) return Outcome::kFailed;
  if (!lockRange(file, mode == Mode::kExclusive)) {
    DWORD error = GetLastError();
    CloseHandle(file);
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Outcome::kHeld
           : error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ? Outcome::kNotSupported
                                                                              : Outcome::kFailed;
  }
  writeHolder(file);
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
  if (fd_ < 0) {
    CloseHandle(file);
    return Outcome::kFailed;
  }
  return Outcome::kTaken;
}

void CollectionLock::release() {
  if (fd_ < 0) return;
  _close(fd_);  // closes the handle, which ends its lock
  fd_ = -1;
}

long collectionLockHolder(const char* directory) {
  std::wstring path = lockFileOf(directory);
  if (path.empty()) return 0;
  HANDLE file = openLockFile(path);
  if (file == INVALID_HANDLE_VALUE) return 0;
  long holder = 0;
  // Someone holds the lock where an exclusive one cannot be had.
  if (lockRange(file, true)) {
    unlockRange(file);
  } else {
    char text[32];
    DWORD got = 0;
    OVERLAPPED at = {};
    if (ReadFile(file, text, sizeof text, &got, &at)) {
      auto [end, error] = std::from_chars(text, text + got, holder);
      if (error != std::errc() || end == text) holder = 0;
    }
  }
  CloseHandle(file);
  return holder;
}

bool canNameLockHolder() { return true; }

}  // namespace zoma

#include "platform/win32/pending_sync.h"

#include <windows.h>

#include "platform/win32/win32_error.h"

namespace zoma {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool identityOf(HANDLE handle, std::uint64_t& volume, std::uint64_t& index) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  volume = info.dwVolumeSerialNumber;
  index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// A directory flush the file system does not offer: FAT and exFAT refuse a
// directory opened for writing, network drives the flush.
bool cannotFlushDirectories(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_PARAMETER ||
         error == ERROR_NOT_SUPPORTED;
}

}  // namespace

PendingSync::~PendingSync() {
  // Unflushed files are closed all the same: the data reaches the device
  // later, as it does for a file no sync was asked for.
  for (const Kept& kept : files_) CloseHandle(kept.handle);
}

void PendingSync::addFile(void* handle) {
  Kept kept{handle, 0, 0};
  if (!identityOf(handle, kept.volume, kept.index)) {
    flushAndClose(kept);
    return;
  }
  files_.push_back(kept);
  if (files_.size() > kMostOpen) {
    flushAndClose(files_.front());
    files_.pop_front();
  }
}

void PendingSync::releaseFile(const std::wstring& path) {
  if (files_.empty()) return;
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  std::uint64_t volume = 0, index = 0;
  bool known = identityOf(handle, volume, index);
  CloseHandle(handle);
  if (!known) return;
  for (auto it = files_.begin(); it != files_.end(); ++it) {
    if (it->volume == volume && it->index == index) {
      flushAndClose(*it);
      files_.erase(it);
      return;
    }
  }
}

void PendingSync::touchDirectory(std::wstring directory) { directories_.insert(std::move(directory)); }

void PendingSync::touchParentOf(const std::wstring& path) {
  std::size_t last = path.find_last_of(L'\\');
  if (last == std::wstring::npos) return;
  // "\\?\C:\x" has the parent "\\?\C:\", whose flush needs the backslash.
  std::wstring parent = path.substr(0, last);
  if (parent.size() == 6 && parent[5] == L':') parent += L'\\';
  touchDirectory(std::move(parent));
}

FsError PendingSync::flushAll() {
  for (const Kept& kept : files_) flushAndClose(kept);
  files_.clear();
  for (const std::wstring& directory : directories_) {
    FsError error = flushDirectory(directory);
    if (firstError_ == FsError::kNone) firstError_ = error;
  }
  directories_.clear();
  FsError error = firstError_;
  firstError_ = FsError::kNone;
  return error;
}

FsError PendingSync::flushDirectory(const std::wstring& directory) {
  HANDLE handle = CreateFileW(directory.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A directory removed since it was touched has nothing left to store.
    if (cannotFlushDirectories(error) || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return FsError::kNone;
    return fsErrorFromWin32(error);
  }
  DWORD error = FlushFileBuffers(handle) ? ERROR_SUCCESS : GetLastError();
  CloseHandle(handle);
  return cannotFlushDirectories(error) ? FsError::kNone : fsErrorFromWin32(error);
}

void PendingSync::flushAndClose(const Kept& kept) {
  if (!FlushFileBuffers(kept.handle) && firstError_ == FsError::kNone) firstError_ = fsErrorFromWin32(GetLastError());
  if (!CloseHandle(kept.handle) && firstError_ == FsError::kNone) firstError_ = FsError::kIo;
}

}  // namespace zoma

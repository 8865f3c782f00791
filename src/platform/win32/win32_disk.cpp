// The Disk of Windows: CreateFileW, FindFirstFileExW, MoveFileExW and the
// other Win32 file calls for every lookup and change in a collection. Paths
// arrive in UTF-8 with "/" and reach the calls in UTF-16 in the "\\?\" form
// (wide_path.h). Every handle is opened sharing read, write and delete, so
// that the tool's own open files never stop its renames and removals.

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "fs/disk.h"
#include "fs/path/path_text.h"
#include "platform/win32/long_path.h"
#include "platform/win32/pending_sync.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/win32_error.h"

namespace zoma {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// FILETIME counts 100 ns from 1601; FileTime seconds from 1970.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kTicksTo1970 = 116444736000000000;

FsError lastError() { return fsErrorFromWin32(GetLastError()); }

FileTime timeFrom(std::int64_t ticks) {
  std::int64_t since1970 = ticks - kTicksTo1970;
  std::int64_t seconds = since1970 / kTicksPerSecond;
  std::int64_t rest = since1970 % kTicksPerSecond;
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
  return FileTime{seconds, static_cast<std::int32_t>(rest * 100)};
}

std::int64_t ticksOf(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// A symbolic link or a junction: a reparse point that names another entry.
// Other reparse points (cloud placeholders, deduplicated files) are the file.
bool isLinkHandle(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
}

// Opens path for access: the entry itself where it is a link and follow is
// false, what it leads to otherwise. isLink tells which the name was.
HANDLE openEntry(const std::wstring& path, DWORD access, bool follow, bool& isLink) {
  constexpr DWORD kFlags = FILE_FLAG_BACKUP_SEMANTICS;  // directories too
  HANDLE handle = CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                              kFlags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  isLink = false;
  if (handle == INVALID_HANDLE_VALUE) return handle;
  FILE_ATTRIBUTE_TAG_INFO tag;
  bool reparse = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
                 (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!reparse) return handle;
  isLink = IsReparseTagNameSurrogate(tag.ReparseTag);
  if (isLink && !follow) return handle;
  CloseHandle(handle);
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, kFlags, nullptr);
}

bool statusOf(HANDLE handle, bool linkItself, EntryStatus& out) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandle(handle, &info) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    return false;
  bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  bool readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  out = EntryStatus();
  out.kind = linkItself                            ? EntryKind::kOther
             : directory                           ? EntryKind::kDirectory
             : GetFileType(handle) == FILE_TYPE_DISK ? EntryKind::kRegular
                                                   : EntryKind::kOther;
  // Windows keeps one permission, the read-only attribute (which directories
  // ignore); owners are security descriptors, not numbers.
  out.permissions = directory ? 0777 : readOnly ? 0444 : 0666;
  out.device = info.dwVolumeSerialNumber;
  out.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out.size = static_cast<FileSize>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  out.modified = timeFrom(ticksOf(info.ftLastWriteTime));
  out.changed = timeFrom(basic.ChangeTime.QuadPart);
  return true;
}

bool isDirectory(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Runs change, which fails with ERROR_ACCESS_DENIED where target is a
// read-only file, once more without the attribute: on POSIX a file's own
// permission bits never stop its replacement or removal, only the
// directory's, and the update must do the same on both. The attribute comes
// back when the second try fails too.
template <typename Change>
FsError evenIfReadOnly(const std::wstring& target, Change change) {
  if (change()) return FsError::kNone;
  DWORD error = GetLastError();
  DWORD attributes = GetFileAttributesW(target.c_str());
  if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0 || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return fsErrorFromWin32(error);
  if (!SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) return fsErrorFromWin32(error);
  if (change()) return FsError::kNone;
  error = GetLastError();
  SetFileAttributesW(target.c_str(), attributes);
  return fsErrorFromWin32(error);
}

class Win32Input : public InputFile {
 public:
  Win32Input(HANDLE handle, const EntryStatus& status, bool noLink)
      : handle_(handle), status_(status), noLink_(noLink) {}
  ~Win32Input() override { CloseHandle(handle_); }

  FileSize size() const override { return status_.size; }

  ReadCount readAt(void* into, std::size_t count, FileSize offset) override {
    char* to = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < count) {
      // An offset in the OVERLAPPED of a synchronous handle reads there, as
      // pread does, without moving a shared file position.
      OVERLAPPED at = {};
      std::uint64_t from = static_cast<std::uint64_t>(offset) + done;
      at.Offset = static_cast<DWORD>(from);
      at.OffsetHigh = static_cast<DWORD>(from >> 32);
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(handle_, to + done, want, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return -1;
      }
      if (got == 0) break;
      done += got;
    }
    return static_cast<ReadCount>(done);
  }

  bool entryStatus(EntryStatus& status) const override {
    if (noLink_) status = status_;
    return noLink_;
  }

 private:
  HANDLE handle_;
  EntryStatus status_;
  bool noLink_;
};

class Win32Output : public OutputFile {
 public:
  Win32Output(HANDLE handle, PendingSync& pending, const char* path)
      : handle_(handle), pending_(pending), path_(path) {}
  ~Win32Output() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  bool write(const Block* blocks, int count) override {
    bool whole = true;
    for (int i = 0; i < count && whole; ++i) {
      const char* from = static_cast<const char*>(blocks[i].data);
      std::size_t left = blocks[i].size;
      while (left > 0 && whole) {
        DWORD wrote = 0;
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        whole = WriteFile(handle_, from, want, &wrote, nullptr) && wrote > 0;
        if (!whole) fail(wrote == 0 && GetLastError() == ERROR_SUCCESS ? FsError::kIo : lastError());
        from += wrote;
        left -= wrote;
      }
    }
    return whole;
  }

  void takeOwnerAndMode(const EntryStatus& like) override {
    // The read-only attribute is the one permission Windows keeps; a failure
    // is ignored, as on file systems without permission bits.
    FILE_BASIC_INFO basic;
    if (like.permissions == 0 || !GetFileInformationByHandleEx(handle_, FileBasicInfo, &basic, sizeof basic)) return;
    DWORD wanted = (like.permissions & 0222) == 0 ? basic.FileAttributes | FILE_ATTRIBUTE_READONLY
                                                  : basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
    if (wanted == basic.FileAttributes) return;
    basic.FileAttributes = wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted;
    basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;  // 0: left as they are
    basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
    SetFileInformationByHandle(handle_, FileBasicInfo, &basic, sizeof basic);
  }

  bool sync() override {
    if (handle_ != INVALID_HANDLE_VALUE && !FlushFileBuffers(handle_)) fail(lastError());
    return error_ == FsError::kNone;
  }

  bool finish() override {
    // Kept open for the disk's next syncFileSystem, which flushes it.
    if (handle_ != INVALID_HANDLE_VALUE) pending_.addFile(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return error_ == FsError::kNone;
  }

  FsStatus error() const override { return error_; }

 private:
  void fail(FsError error) {
    if (error_.ok()) error_ = FsStatus(error, path_);
  }

  HANDLE handle_;
  PendingSync& pending_;
  std::string path_;  // as opened, for the error
  FsStatus error_;
};

bool isDotEntry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

class Win32Disk : public Disk {
 public:
  bool listDirectory(const char* path, EntryVisitor& visitor) override {
    std::wstring wide;
    if (!longPathHere(path, wide)) return false;
    std::wstring pattern = wide + (wide.back() == L'\\' ? L"*" : L"\\*");
    WIN32_FIND_DATAW found;
    // The basic level skips the short 8.3 names; the large fetch reads more
    // entries a call.
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
      // A drive's empty root has not even "." and "..".
      return GetLastError() == ERROR_FILE_NOT_FOUND && isDirectory(wide);
    }
    bool going = true;
    do {
      if (!isDotEntry(found.cFileName)) going = visitor.visit(utf8FromWide(found.cFileName).c_str());
    } while (going && FindNextFileW(search, &found));
    // A listing that breaks off is no listing: the caller would take the
    // names it missed for absent.
    bool whole = !going || GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    return whole;
  }

  bool isListable(const char* path) override {
    std::wstring wide;
    if (!longPathHere(path, wide)) return false;
    HANDLE handle = CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    return isDirectory(wide);
  }

  EntryStatus status(const char* path, bool followLinks) override {
    std::wstring wide;
    EntryStatus out;
    if (!longPathHere(path, wide)) return out;
    bool isLink;
    HANDLE handle = openEntry(wide, FILE_READ_ATTRIBUTES, followLinks, isLink);
    if (handle == INVALID_HANDLE_VALUE) return out;
    if (!statusOf(handle, isLink && !followLinks, out)) out = EntryStatus();
    CloseHandle(handle);
    return out;
  }

  bool followLink(const char* path, PathText& out) override {
    std::wstring wide;
    if (!longPathHere(path, wide)) return false;
    bool isLink;
    HANDLE handle = openEntry(wide, FILE_READ_ATTRIBUTES, true, isLink);
    if (handle == INVALID_HANDLE_VALUE) return false;
    std::wstring target(32768, L'\0');
    DWORD got = isLink ? GetFinalPathNameByHandleW(handle, target.data(), static_cast<DWORD>(target.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)
                       : 0;
    CloseHandle(handle);
    if (got == 0 || got >= target.size()) return false;
    target.resize(got);
    PathText resolved(toolPathOf(target).c_str());
    if (!resolved.fits()) return false;
    out.clear();
    return out.append(resolved.text());
  }

  std::unique_ptr<InputFile> openInput(const char* path, FsStatus& error) override {
    std::wstring wide;
    if (!longPathHere(path, wide)) {
      error = FsStatus(FsError::kNotFound, path);
      return nullptr;
    }
    bool isLink;
    HANDLE handle = openEntry(wide, GENERIC_READ, true, isLink);
    EntryStatus status;
    if (handle != INVALID_HANDLE_VALUE && statusOf(handle, false, status) && status.kind == EntryKind::kRegular) {
      error = FsStatus();
      return std::make_unique<Win32Input>(handle, status, !isLink);
    }
    // A directory or a device is no input file, as on POSIX.
    error = FsStatus(handle == INVALID_HANDLE_VALUE ? lastError() : FsError::kNotFound, path);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return nullptr;
  }

  std::unique_ptr<OutputFile> createFile(const char* path, Permissions mode, bool exclusive,
                                         FsStatus& error) override {
    (void)mode;  // the read-only attribute comes with takeOwnerAndMode
    std::wstring wide;
    if (!longPathHere(path, wide)) {
      error = FsStatus(FsError::kNotSupported, path);
      return nullptr;
    }
    if (!exclusive) pending_.releaseFile(wide);
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                exclusive ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = FsStatus(lastError(), path);
      return nullptr;
    }
    pending_.touchParentOf(wide);
    error = FsStatus();
    return std::make_unique<Win32Output>(handle, pending_, path);
  }

  std::unique_ptr<OutputFile> openToAppend(const char* path, FileSize keep, FsStatus& error) override {
    std::wstring wide;
    if (!longPathHere(path, wide)) {
      error = FsStatus(FsError::kNotFound, path);
      return nullptr;
    }
    pending_.releaseFile(wide);
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = FsStatus(lastError(), path);
      return nullptr;
    }
    EntryStatus status;
    LARGE_INTEGER end;
    end.QuadPart = keep;
    bool usable = statusOf(handle, isLinkHandle(handle), status) && status.kind == EntryKind::kRegular &&
                  status.size >= keep && SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
    if (!usable) {
      CloseHandle(handle);
      error = FsStatus(FsError::kIo, path);
      return nullptr;
    }
    error = FsStatus();
    return std::make_unique<Win32Output>(handle, pending_, path);
  }

  // Each call's status names the path it was given (a rename or link: from);
  // the calls' kinds come from the functions below.
  FsStatus makeDirectory(const char* path) override { return FsStatus(makeDirectoryKind(path), path); }
  FsStatus removeDirectory(const char* path) override { return FsStatus(removeDirectoryKind(path), path); }
  FsStatus removeFile(const char* path) override { return FsStatus(removeFileKind(path), path); }
  FsStatus rename(const char* from, const char* to) override { return FsStatus(renameKind(from, to), from); }
  FsStatus renameNoReplace(const char* from, const char* to) override { return FsStatus(renameNoReplaceKind(from, to), from); }
  FsStatus link(const char* from, const char* to) override { return FsStatus(linkKind(from, to), from); }
  FsStatus syncDirectory(const char* path) override { return FsStatus(syncDirectoryKind(path), path); }
  FsStatus syncFile(const char* path) override { return FsStatus(syncFileKind(path), path); }
  FsStatus syncFileSystem(const char* path) override { return FsStatus(syncFileSystemKind(path), path); }

  FsError makeDirectoryKind(const char* path) {
    std::wstring wide;
    if (!longPathHere(path, wide)) return FsError::kNotSupported;
    if (!CreateDirectoryW(wide.c_str(), nullptr)) return lastError();
    pending_.touchParentOf(wide);
    return FsError::kNone;
  }

  FsError removeDirectoryKind(const char* path) {
    std::wstring wide;
    if (!longPathHere(path, wide)) return FsError::kNotFound;
    if (!RemoveDirectoryW(wide.c_str())) return lastError();
    pending_.touchParentOf(wide);
    return FsError::kNone;
  }

  FsError removeFileKind(const char* path) {
    std::wstring wide;
    if (!longPathHere(path, wide)) return FsError::kNotFound;
    pending_.releaseFile(wide);
    FsError error = isDirectory(wide) ? (RemoveDirectoryW(wide.c_str()) ? FsError::kNone : lastError())
                                      : evenIfReadOnly(wide, [&] { return DeleteFileW(wide.c_str()) != 0; });
    if (error == FsError::kNone) pending_.touchParentOf(wide);
    return error;
  }

  FsError renameKind(const char* from, const char* to) { return move(from, to, MOVEFILE_REPLACE_EXISTING); }
  FsError renameNoReplaceKind(const char* from, const char* to) { return move(from, to, 0); }

  FsError linkKind(const char* from, const char* to) {
    std::wstring source, target;
    if (!longPathHere(from, source)) return FsError::kNotFound;
    if (!longPathHere(to, target)) return FsError::kNotSupported;
    if (!CreateHardLinkW(target.c_str(), source.c_str(), nullptr)) {
      // FAT and exFAT have no second names; neither has a network share
      // that answers with a denial for the call it lacks.
      DWORD error = GetLastError();
      return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_TOO_MANY_LINKS
                 ? FsError::kNotSupported
                 : fsErrorFromWin32(error);
    }
    pending_.touchParentOf(target);
    return FsError::kNone;
  }

  FsError syncDirectoryKind(const char* path) {
    std::wstring wide;
    if (!longPathHere(path, wide)) return FsError::kNotFound;
    return PendingSync::flushDirectory(wide);
  }

  FsError syncFileKind(const char* path) {
    std::wstring wide;
    if (!longPathHere(path, wide)) return FsError::kNotFound;
    pending_.releaseFile(wide);
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastError();
    FsError error = FlushFileBuffers(handle) ? FsError::kNone : lastError();
    CloseHandle(handle);
    return error;
  }

  // syncFileSystem flushes every file and directory this disk changed, which
  // is all the journal needs of a whole-file-system sync.
  SyncReach syncReach(const char* path) override {
    (void)path;
    return SyncReach::kWholeFileSystem;
  }

  FsError syncFileSystemKind(const char* path) {
    (void)path;  // every change this disk made, on whichever drive
    return pending_.flushAll();
  }

 private:
  FsError move(const char* from, const char* to, DWORD flags) {
    std::wstring source, target;
    if (!longPathHere(from, source)) return FsError::kNotFound;
    if (!longPathHere(to, target)) return FsError::kNotSupported;
    // No MOVEFILE_COPY_ALLOWED: a rename across drives fails, as on POSIX.
    if (flags & MOVEFILE_REPLACE_EXISTING) pending_.releaseFile(target);
    FsError error = evenIfReadOnly(target, [&] { return MoveFileExW(source.c_str(), target.c_str(), flags) != 0; });
    if (error != FsError::kNone) return error;
    pending_.touchParentOf(source);
    pending_.touchParentOf(target);
    return FsError::kNone;
  }

  PendingSync pending_;
};

}  // namespace

Disk& systemDisk() {
  static Win32Disk disk;
  return disk;
}

}  // namespace zoma

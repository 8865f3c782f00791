// The Disk of a POSIX system: open, stat, rename and the other file-system
// primitives for every lookup and change in a collection. The rest of the
// system's calls live beside it in platform/ (the kernel's directory notices
// in inotify_watch.cpp, the lock in collection_lock.cpp).

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "fs/disk.h"
#include "fs/path/path_text.h"
#include "platform/linux_calls.h"
#include "platform/posix/fd_io.h"

namespace zoma {
namespace {

// FsError of an errno value.
FsError fsErrorFrom(int error) {
  switch (error) {
    case 0: return FsError::kNone;
    case ENOENT:
    case ENOTDIR: return FsError::kNotFound;
    case EEXIST: return FsError::kExists;
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP: return FsError::kNotSupported;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FsError::kNoSpace;
    case EACCES:
    case EPERM:
    case EROFS: return FsError::kDenied;
    case ENOTEMPTY: return FsError::kNotEmpty;
    default: return FsError::kIo;
  }
}

FileTime timeFrom(const timespec& t) {
  return FileTime{static_cast<std::int64_t>(t.tv_sec), static_cast<std::int32_t>(t.tv_nsec)};
}

EntryStatus statusFrom(const struct stat& info) {
  EntryStatus out;
  out.error = FsError::kNone;
  out.kind = S_ISREG(info.st_mode)   ? EntryKind::kRegular
             : S_ISDIR(info.st_mode) ? EntryKind::kDirectory
                                     : EntryKind::kOther;
  out.permissions = info.st_mode & 07777;
  out.owner = info.st_uid;
  out.group = info.st_gid;
  out.device = info.st_dev;
  out.inode = info.st_ino;
  out.size = info.st_size;
  out.modified = timeFrom(info.st_mtim);
  out.changed = timeFrom(info.st_ctim);
  return out;
}

class PosixInput : public InputFile {
 public:
  PosixInput(int fd, const EntryStatus& status, bool noLink) : fd_(fd), status_(status), noLink_(noLink) {}
  ~PosixInput() override { ::close(fd_); }

  FileSize size() const override { return status_.size; }

  ReadCount readAt(void* into, std::size_t count, FileSize offset) override {
    char* to = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < count) {
      ssize_t got = ::pread(fd_, to + done, count - done, offset + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return static_cast<ReadCount>(done);
  }

  bool entryStatus(EntryStatus& status) const override {
    if (noLink_) status = status_;
    return noLink_;
  }

 private:
  int fd_;
  EntryStatus status_;
  bool noLink_;  // the path's last name was no link
};

class PosixOutput : public OutputFile {
 public:
  PosixOutput(int fd, const char* path) : fd_(fd), path_(path) {}
  ~PosixOutput() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool write(const Block* blocks, int count) override {
    if (writeBlocks(fd_, blocks, count)) return true;
    fail(errno);
    return false;
  }

  void takeOwnerAndMode(const EntryStatus& like) override {
    struct stat created;
    if (::fstat(fd_, &created) != 0) return;
    // Failures are ignored: FAT and exFAT keep no permission bits, and only a
    // privileged process can hand a file to another owner. The contents matter
    // more than either.
    if ((created.st_mode & 07777) != like.permissions) {
      int ignored = ::fchmod(fd_, static_cast<mode_t>(like.permissions));
      (void)ignored;
    }
    if (created.st_uid != like.owner || created.st_gid != like.group) {
      int ignored = ::fchown(fd_, like.owner, like.group);
      (void)ignored;
    }
  }

  // Reports the sync alone: a write that failed before (the error file of a
  // full drive, whose missing records are counted) does not fail it.
  bool sync() override {
    if (fd_ < 0) return error_.ok();
    if (::fdatasync(fd_) == 0) return true;
    fail(errno);
    return false;
  }

  bool finish() override {
    if (fd_ < 0) return error_.ok();
    // A network or FUSE file system may report a failed write only here.
    if (::close(fd_) != 0) fail(errno);
    fd_ = -1;
    return error_.ok();
  }

  FsStatus error() const override { return error_; }

 private:
  void fail(int error) {
    if (error_.ok()) error_ = FsStatus(fsErrorFrom(error), path_);
  }

  int fd_;
  std::string path_;  // as opened, for the error
  FsStatus error_;
};

#if ZOMA_LINUX_CALLS
// Directory listings are read straight into a buffer on the stack: no
// allocation and none of the status and descriptor-flag queries that opening a
// directory stream makes, and a visitor may list other directories meanwhile.
// The system fills the whole buffer whatever the position of the match, so a
// small one stops the reading closer to it; 2048 bytes (some fifty entries) was
// the fastest size measured on a collection of composer directories of 5 to
// 450 tunes.
constexpr std::size_t kListingBytes = 2048;

#endif

bool isDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

#if ZOMA_LINUX_CALLS
bool listOpened(int fd, EntryVisitor& visitor) {
  alignas(dirent64) char listing[kListingBytes];
  bool going = true, read = true;
  while (going) {
    ssize_t got = ::getdents64(fd, listing, sizeof listing);
    // A listing cut short by an error is no listing: the visitor saw part.
    if (got < 0 && errno == EINTR) continue;
    read = got >= 0;
    if (got <= 0) break;
    for (ssize_t pos = 0; pos < got && going;) {
      const dirent64* entry = reinterpret_cast<const dirent64*>(listing + pos);
      pos += entry->d_reclen;
      if (!isDotEntry(entry->d_name)) going = visitor.visit(entry->d_name);
    }
  }
  ::close(fd);
  return read;
}
#else
// The portable way: a directory stream of the opened directory, one of its
// own for each listing, so that a visitor may list other directories meanwhile.
bool listOpened(int fd, EntryVisitor& visitor) {
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    ::close(fd);
    return false;
  }
  bool going = true, read = true;
  while (going) {
    // readdir tells the end from an error only by errno.
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      read = errno == 0;
      break;
    }
    if (!isDotEntry(entry->d_name)) going = visitor.visit(entry->d_name);
  }
  ::closedir(stream);
  return read;
}
#endif

// The status of a call that returned returned, concerning path.
FsStatus result(int returned, const char* path) {
  return returned == 0 ? FsStatus() : FsStatus(fsErrorFrom(errno), path);
}

// The kernel's own file systems, by the f_type of statfs (linux/magic.h): on
// them syncfs writes back every inode and waits for the device. FUSE drivers
// (0x65735546, which fuseblk shares) never hear of syncfs or sync, and a
// network file system may not either: everything not listed here is synced
// file by file.
[[maybe_unused]] bool syncsWholeFileSystem(long type) {
  switch (static_cast<unsigned long>(type) & 0xffffffffUL) {
    case 0xef53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683eUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0x858458f6UL:  // ramfs
    case 0xf2f52010UL:  // f2fs
    case 0x4d44UL:      // vfat, msdos
    case 0x2011bab0UL:  // exfat (the kernel's driver)
    case 0x7366746eUL:  // ntfs3 (the kernel's driver)
    case 0x3153464aUL:  // jfs
    case 0x52654973UL:  // reiserfs
    case 0x482bUL:      // hfsplus
    case 0x15013346UL:  // udf
    case 0x3434UL:      // nilfs2
    case 0x24051905UL:  // ubifs
    case 0xca451a4eUL:  // bcachefs
    case 0x794c7630UL:  // overlayfs, which passes syncfs on to its upper file system
      return true;
    default:
      return false;
  }
}

class PosixDisk : public Disk {
 public:
  bool listDirectory(const char* path, EntryVisitor& visitor) override {
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    return listOpened(fd, visitor);
  }

  bool isListable(const char* path) override {
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }

  EntryStatus status(const char* path, bool followLinks) override {
    struct stat info;
    if ((followLinks ? ::stat(path, &info) : ::lstat(path, &info)) == 0) return statusFrom(info);
    EntryStatus missing;
    missing.error = fsErrorFrom(errno);
    return missing;
  }

  bool followLink(const char* path, PathText& out) override {
    struct stat info;
    if (::lstat(path, &info) != 0 || !S_ISLNK(info.st_mode)) return false;
    char* real = ::realpath(path, nullptr);
    if (real == nullptr) return false;
    PathText resolved(real);
    ::free(real);
    if (!resolved.fits()) return false;
    out.clear();
    return out.append(resolved.text());
  }

  std::unique_ptr<InputFile> openInput(const char* path, FsStatus& error) override {
    // Opened without blocking, then tested: a pipe or device is no input file.
    // A link is followed only once its own name is known to be one, so that
    // otherwise the file's status is the entry's.
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool noLink = true;
    int fd = ::open(path, kFlags | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP) {
      noLink = false;
      fd = ::open(path, kFlags);
    }
    struct stat info;
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      error = FsStatus();
      return std::make_unique<PosixInput>(fd, statusFrom(info), noLink);
    }
    error = FsStatus(fd < 0 ? fsErrorFrom(errno) : FsError::kNotFound, path);
    if (fd >= 0) ::close(fd);
    return nullptr;
  }

  std::unique_ptr<OutputFile> createFile(const char* path, Permissions mode, bool exclusive,
                                         FsStatus& error) override {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    int fd = ::open(path, flags, static_cast<mode_t>(mode));
    error = result(fd < 0 ? -1 : 0, path);
    return fd < 0 ? nullptr : std::make_unique<PosixOutput>(fd, path);
  }

  std::unique_ptr<OutputFile> openToAppend(const char* path, FileSize keep, FsStatus& error) override {
    int fd = ::open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    // fusefat refuses to cut a file to the size it has.
    bool usable = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= keep &&
                  (info.st_size == keep || ::ftruncate(fd, static_cast<off_t>(keep)) == 0);
    error = FsStatus(usable ? FsError::kNone : fd < 0 ? fsErrorFrom(errno) : FsError::kIo, path);
    if (usable) return std::make_unique<PosixOutput>(fd, path);
    if (fd >= 0) ::close(fd);
    return nullptr;
  }

  FsStatus makeDirectory(const char* path) override { return result(::mkdir(path, 0777), path); }
  FsStatus removeDirectory(const char* path) override { return result(::rmdir(path), path); }
  FsStatus removeFile(const char* path) override { return result(::remove(path), path); }
  FsStatus rename(const char* from, const char* to) override { return result(::rename(from, to), from); }

  FsStatus renameNoReplace(const char* from, const char* to) override {
#if ZOMA_LINUX_CALLS
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return {};
    return FsStatus(errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ? FsError::kNotSupported
                                                                              : fsErrorFrom(errno),
                    from);
#else
    // POSIX has no rename that refuses an existing name: the callers' second
    // way (a link, then the removal of the first name) takes its place.
    (void)to;
    return FsStatus(FsError::kNotSupported, from);
#endif
  }

  FsStatus link(const char* from, const char* to) override {
    if (::link(from, to) == 0) return {};
    // FAT and exFAT answer EPERM: they have no second names for a file.
    return FsStatus(errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK
                        ? FsError::kNotSupported
                        : fsErrorFrom(errno),
                    from);
  }

  FsStatus syncDirectory(const char* path) override { return syncOpened(path, false); }
  FsStatus syncFileSystem(const char* path) override { return syncOpened(path, true); }

  FsStatus syncFile(const char* path) override {
    int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A file given the permission bits of a tune that its owner may not read
    // can still be synced through a descriptor open for writing.
    if (fd < 0 && errno == EACCES) fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return result(-1, path);
    FsStatus error = result(::fdatasync(fd), path);
    ::close(fd);
    return error;
  }

  SyncReach syncReach(const char* path) override {
#ifdef __linux__
    struct statfs info;
    if (::statfs(path, &info) == 0 && syncsWholeFileSystem(static_cast<long>(info.f_type)))
      return SyncReach::kWholeFileSystem;
#else
    (void)path;
#endif
    return SyncReach::kEachFile;
  }

 private:
  // fsync of a directory stores its entries; syncfs, a Linux call, stores the
  // whole file system at once. Where syncfs is missing, sync stores every file
  // system, which is more than asked but never less.
  static FsStatus syncOpened(const char* path, bool wholeFileSystem) {
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return result(-1, path);
    int done;
#if ZOMA_LINUX_CALLS
    done = wholeFileSystem ? ::syncfs(fd) : ::fsync(fd);
#else
    if (wholeFileSystem) ::sync();
    done = wholeFileSystem ? 0 : ::fsync(fd);
#endif
    // Some file systems cannot sync a directory opened for reading (EINVAL,
    // EBADF): their entries reach the device with the next syncfs.
    FsStatus error = result(done == 0 || errno == EINVAL || errno == EBADF ? 0 : -1, path);
    ::close(fd);
    return error;
  }
};

}  // namespace

Disk& systemDisk() {
  static PosixDisk disk;
  return disk;
}

}  // namespace zoma

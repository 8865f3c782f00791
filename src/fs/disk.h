#ifndef ZOMA_FS_DISK_H_
#define ZOMA_FS_DISK_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fs/disk_types.h"
#include "fs/fs_status.h"

namespace zoma {

class PathText;

enum class EntryKind { kMissing, kRegular, kDirectory, kOther };

// What storing a whole file system at once reaches on a drive, which decides
// how the journal makes its steps durable there.
enum class SyncReach {
  // The kernel's own file systems (ext4, xfs, btrfs, tmpfs, vfat, the kernel's
  // exFAT, ...): syncFileSystem stores every file's data and every
  // directory's entries.
  kWholeFileSystem,
  // FUSE drivers (exfat-fuse, ntfs-3g, fusefat) and file systems the program
  // does not know: only a sync of a file stores its data, and only a sync of
  // a directory its entries. syncFileSystem may store nothing at all.
  kEachFile,
};

// What a status query tells. Everything but kind is meaningful only for an
// existing entry.
struct EntryStatus {
  EntryKind kind = EntryKind::kMissing;
  // For kMissing, why: kNotFound when nothing is there, another kind
  // (kDenied, kIo) when the query failed and nothing can be told. A query that
  // cannot tell is never "not found".
  FsError error = FsError::kNotFound;
  // True when the query failed: nothing can be told of the entry.
  bool unknown() const { return kind == EntryKind::kMissing && error != FsError::kNotFound; }
  Permissions permissions = 0;  // the 07777 bits
  OwnerId owner = 0;
  OwnerId group = 0;
  DeviceId device = 0;
  FileIndex inode = 0;  // the file's index on its device
  FileSize size = 0;
  // When the contents and the status last changed, as the file system keeps
  // them (FAT: whole seconds); zero where the Disk does not tell.
  FileTime modified;
  FileTime changed;
};

// A regular file open for reading; closed when destroyed.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // The size when the file was opened.
  virtual FileSize size() const = 0;
  // Reads up to count bytes from offset on, retrying after interruptions;
  // fewer at the end of the file, -1 on a read error.
  [[nodiscard]] virtual ReadCount readAt(void* into, std::size_t count, FileSize offset) = 0;
  // The status of the entry the path named, as a status query that does not
  // follow links would have told it when the file was opened; false where the
  // path's last name was a link, or the disk does not tell.
  [[nodiscard]] virtual bool entryStatus(EntryStatus& status) const {
    (void)status;
    return false;
  }
};

// A file open for writing. Destroying it without finish() closes it.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Appends every byte of the blocks; false (with error()) when one could not be
  // written. Later calls still try.
  [[nodiscard]] virtual bool write(const Block* blocks, int count) = 0;
  [[nodiscard]] bool write(const void* data, std::size_t count) {
    Block block = {data, count};
    return write(&block, 1);
  }
  // Gives the file the permission bits and, where the process may, the owner of
  // like. Best effort: file systems without permission bits ignore it.
  virtual void takeOwnerAndMode(const EntryStatus& like) = 0;
  // Asks the system to store what was written so far on the device, so that
  // a power loss cannot take it back; false when that failed.
  [[nodiscard]] virtual bool sync() { return true; }
  // Closes the file; false when something written was not stored.
  [[nodiscard]] virtual bool finish() = 0;
  // The first failure of write, sync or finish, naming the path the file was
  // opened by; ok without one.
  virtual FsStatus error() const = 0;
};

// Receives directory entries in the file system's listing order.
class EntryVisitor {
 public:
  virtual ~EntryVisitor() = default;
  // Returns false to stop the listing.
  virtual bool visit(const char* name) = 0;
  // Whether what the visitor makes of the names depends on their order. A
  // Disk that cannot know the order a file system would list them in says so
  // (OverlayDisk::doubted) only to visitors for which it matters.
  virtual bool needsOrder() const { return true; }
};

// Keeps every name of a listing, for callers that change the directory, or
// look up others, once the listing is complete.
class NameCollector : public EntryVisitor {
 public:
  bool visit(const char* name) override {
    names.emplace_back(name);
    return true;
  }
  std::vector<std::string> names;
};

// The one way the program reaches the file system: a POSIX implementation for
// real runs, and implementations in the tests that behave like file systems
// without hard links, without a no-replace rename, without permission bits,
// with names folded to one case, or that fail chosen calls. Paths are as the
// caller built them (relative to the working directory, "/"-separated).
//
// A call that fails says so with an FsStatus naming the path it was given,
// and so do the files it opens (OutputFile::error); a call of two paths
// (rename, renameNoReplace, link) names from, whichever of the two the system
// found at fault, as the system tells one error for both. A disk that fails on
// a path of its own (a journal file, a staged copy, the file an overlay's
// entry came from) names that path: the status names the file that failed.
class Disk {
 public:
  virtual ~Disk() = default;

  // Visits every entry of the directory but "." and "..", until visitor stops.
  // False when the directory cannot be listed (visitor then saw nothing), or
  // its listing broke off (visitor saw part of it). The visitor may call the
  // disk meanwhile (look up or list other paths), but must not change the
  // directory being listed.
  [[nodiscard]] virtual bool listDirectory(const char* path, EntryVisitor& visitor) = 0;
  // Puts into found the name, as stored, of the entry of directory that equals
  // name with ASCII letters compared without regard to case; of several such
  // entries, the first in listing order. False when there is none or the
  // directory cannot be listed. The default reads the listing up to the match.
  [[nodiscard]] virtual bool findEntry(const char* directory, const char* name, PathText& found);
  // True when path can be opened as a directory (one that cannot be listed
  // counts as none).
  [[nodiscard]] virtual bool isListable(const char* path) = 0;
  // Status of path, following symbolic links or not.
  [[nodiscard]] virtual EntryStatus status(const char* path, bool followLinks) = 0;
  // Where path leads once every symbolic link is followed, into out; false (out
  // untouched) when it is no link or cannot be followed.
  [[nodiscard]] virtual bool followLink(const char* path, PathText& out) = 0;

  // Opens a regular file for reading (never blocks on a pipe or device); null
  // with error set otherwise.
  [[nodiscard]] virtual std::unique_ptr<InputFile> openInput(const char* path, FsStatus& error) = 0;
  // Creates path with permission bits mode (less the creation mask): a new file
  // only when exclusive, otherwise an existing one is truncated. Null with error.
  [[nodiscard]] virtual std::unique_ptr<OutputFile> createFile(const char* path, Permissions mode, bool exclusive,
                                                 FsStatus& error) = 0;

  // Opens the existing regular file path for appending, after cutting it to
  // its first keep bytes. Null with error (kNotSupported where the disk cannot).
  [[nodiscard]] virtual std::unique_ptr<OutputFile> openToAppend(const char* path, FileSize keep, FsStatus& error) {
    (void)keep;
    error = FsStatus(FsError::kNotSupported, path);
    return nullptr;
  }

  virtual FsStatus makeDirectory(const char* path) = 0;  // permission bits 0777
  virtual FsStatus removeDirectory(const char* path) = 0;
  // Removes a file, or an empty directory that could not be listed.
  virtual FsStatus removeFile(const char* path) = 0;
  // Renames from to to, replacing a file named to.
  virtual FsStatus rename(const char* from, const char* to) = 0;
  // Renames from to to in one step, refusing (kExists) when to exists;
  // kNotSupported where the file system cannot.
  virtual FsStatus renameNoReplace(const char* from, const char* to) = 0;
  // A second name to for the file from; kExists when to exists, kNotSupported
  // where the file system has no hard links.
  virtual FsStatus link(const char* from, const char* to) = 0;

  // The changing calls from here to endOwnChanges are one batch of the tool's
  // own changes: a disk that keeps what it read may bring that up to all of
  // them at once, when the batch ends or at a read before, instead of after
  // each. Every answer stays the file system's. The defaults do nothing.
  virtual void beginOwnChanges() {}
  virtual void endOwnChanges() {}

  // Stores on the device the entries of the directory path: the names made,
  // renamed and removed in it since, so that a power loss cannot take them back.
  // The default (a disk that is not a device) does nothing.
  virtual FsStatus syncDirectory(const char* path) {
    (void)path;
    return {};
  }
  // Stores on the device everything written so far to the file system that
  // holds path: every file's data and every directory's entries. One call
  // however many files changed, which is what makes a group of changes cheap
  // to make durable. The default does nothing.
  virtual FsStatus syncFileSystem(const char* path) {
    (void)path;
    return {};
  }
  // Stores on the device the data of the regular file path, as
  // OutputFile::sync does for a file open for writing. The default does
  // nothing.
  virtual FsStatus syncFile(const char* path) {
    (void)path;
    return {};
  }
  // What syncFileSystem reaches on the drive that holds path, asked once a
  // run; kEachFile where that cannot be told. The default: a disk that is not
  // a device, where every sync is the same.
  virtual SyncReach syncReach(const char* path) {
    (void)path;
    return SyncReach::kWholeFileSystem;
  }
};

// The Disk of the running system.
Disk& systemDisk();

// Reads the whole of the regular file path into bytes; false when it cannot
// be opened or read, or holds more than mostBytes. With error, why: the
// opening's failure, kIo for a read that failed or fell short, kNoSpace for
// a file larger than mostBytes; each naming path.
[[nodiscard]] bool readWholeFile(Disk& disk, const char* path, std::string& bytes, FileSize mostBytes = INT64_MAX,
                                 FsStatus* error = nullptr);

}  // namespace zoma

#endif  // ZOMA_FS_DISK_H_

#ifndef ZOMA_TESTING_CRASH_DISK_H_
#define ZOMA_TESTING_CRASH_DISK_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fs/disk.h"
#include "testing/mem_disk.h"

namespace zoma::testing {

// What a power loss leaves on the device, in CrashDisk::crashImage.
enum class CrashModel {
  // Every creation, rename and removal made so far is kept: the tree of names
  // is the one of the moment. Each file holds the bytes it held when it was
  // last synced; a file never synced is empty. This is what ext4 keeps after
  // its journal committed. Permission bits and times are those of the moment.
  kNamesKept,
  // The bytes as with kNamesKept; besides, in every directory, each entry that
  // differs between its synced and its current state (added, removed, or
  // naming another file) independently takes one of the two, chosen by a
  // generator seeded with the seed: any combination. A directory no name
  // reaches from "/" any more is lost with everything below it, and so is a
  // file no name reaches. A new directory holds no entries on the device until
  // it is synced itself. In the listing, a durable entry keeps its place and a
  // name only the current entries had comes last.
  kNamesMayBeLost,
};

// A file system in memory that knows what a power loss would leave of it, for
// tests of what the tool promises after a crash. Every file is an inode, shared
// by its hard links, with its current bytes and its durable bytes (those of its
// last sync); every directory has its current entries (name -> inode) and its
// durable entries. OutputFile::sync makes the file's bytes durable,
// syncDirectory the directory's entries, syncFileSystem everything at once
// (on a kernel file system; see the drive kind below).
// crashImage gives a new disk holding what the device would hold if the power
// failed now; a test may take one after every change of a run (see onChange).
//
// Otherwise it behaves as MemDisk: the working directory is /main/update;
// directories list their names in creation order (a name renamed or linked
// comes last); MemDiskTraits choose hard links, the no-replace rename,
// permission bits and case folding; directories cannot be renamed
// (kNotSupported, the tool never does); there are no symbolic links, no faults
// and no space limit, so writes and syncs always succeed. Unlike MemDisk, a
// rename from one name of a file to another of the same file does nothing, as
// POSIX says.
//
// Changes: each successful call of createFile, openToAppend, makeDirectory,
// removeDirectory, removeFile, rename, renameNoReplace, link, syncDirectory, syncFile
// and syncFileSystem, and of OutputFile::write, ::sync, ::finish and
// ::takeOwnerAndMode (where permission bits are kept), is one change. A failed
// call changes nothing and does not count.
//
// Status queries tell a unique inode number per inode (kept in crash images),
// device 1, the size, the permission bits, and modification and change times
// from a logical clock (whole seconds since the epoch) that advances one tick
// per change: a directory's times move with every change of its entries, a
// file's with every change of its bytes (its change time also when linked,
// renamed or removed). InputFile::entryStatus tells the status at the opening.
//
// Removed files and directories stay in memory until the disk is destroyed, as
// a crash may bring them back. Not thread-safe.
//
// The drive kind (SyncReach, which syncReach tells) decides what the syncs
// store: kWholeFileSystem is a kernel file system, as above. kEachFile is a
// FUSE driver: syncFileSystem stores nothing, OutputFile::sync and syncFile
// store a file's bytes, syncDirectory a directory's entries.
//
// Faults: a fault function, when set, is asked before createFile, rename,
// link and removeFile with the call's name and the path (the first path of a
// rename or link); what it returns other than kNone fails the call, which
// then changes nothing. Crash images have none.
class CrashDisk : public Disk {
 public:
  explicit CrashDisk(MemDiskTraits traits = {}, SyncReach drive = SyncReach::kWholeFileSystem);
  ~CrashDisk() override;
  CrashDisk(const CrashDisk&) = delete;
  CrashDisk& operator=(const CrashDisk&) = delete;

  // Builders, with absolute paths ("/main/A/b.sid"); parents are created. What
  // they make is durable: the device as it was before the run. They are no
  // changes. An existing path is left as it is.
  void addFile(const std::string& path, const std::string& bytes, Permissions permissions = 0644);
  void addDirectory(const std::string& path);

  // The current bytes of a file, or "<missing>".
  std::string contents(const std::string& path) const;
  bool exists(const std::string& path) const;
  // A file's permission bits; 0 for a directory or a missing path.
  Permissions permissions(const std::string& path) const;
  // Every entry below /, one per line as "path/" for directories and
  // "path=bytes" for files (current bytes), in path order: the whole tree to
  // compare, in MemDisk::tree's form.
  std::string tree() const;

  // A new disk with the same traits holding what the device would hold after
  // a power loss at this moment, under model; seed chooses the entries that
  // kNamesMayBeLost keeps (it is unused by kNamesKept). The same model and seed
  // give the same image. In the image the durable state is the current state;
  // its counts start at zero and it has no hook. This disk is not changed.
  std::unique_ptr<CrashDisk> crashImage(CrashModel model, std::uint64_t seed = 0) const;

  // Changes so far (see above).
  long changeCount() const { return changes_; }
  // Runs hook after each change, once the change is complete; replaces the
  // hook installed before (an empty function removes it). The hook may read
  // this disk and take crash images, but must not change it.
  void onChange(std::function<void()> hook) { hook_ = std::move(hook); }

  using Fault = std::function<FsError(const std::string& call, const std::string& path)>;
  void failWhen(Fault fault) { fault_ = std::move(fault); }

  // Successful syncs so far: of all kinds, and of each kind alone.
  long syncCount() const { return fileSyncs_ + directorySyncs_ + fileSystemSyncs_; }
  long fileSyncCount() const { return fileSyncs_; }
  long directorySyncCount() const { return directorySyncs_; }
  long fileSystemSyncCount() const { return fileSystemSyncs_; }

  bool listDirectory(const char* path, EntryVisitor& visitor) override;
  bool isListable(const char* path) override;
  EntryStatus status(const char* path, bool followLinks) override;
  bool followLink(const char* path, PathText& out) override;
  std::unique_ptr<InputFile> openInput(const char* path, FsStatus& error) override;
  std::unique_ptr<OutputFile> createFile(const char* path, Permissions mode, bool exclusive, FsStatus& error) override;
  std::unique_ptr<OutputFile> openToAppend(const char* path, FileSize keep, FsStatus& error) override;
  FsStatus makeDirectory(const char* path) override;
  FsStatus removeDirectory(const char* path) override;
  FsStatus removeFile(const char* path) override;
  FsStatus rename(const char* from, const char* to) override;
  FsStatus renameNoReplace(const char* from, const char* to) override;
  FsStatus link(const char* from, const char* to) override;
  FsStatus syncDirectory(const char* path) override;
  FsStatus syncFileSystem(const char* path) override;
  FsStatus syncFile(const char* path) override;
  SyncReach syncReach(const char*) override { return drive_; }

 private:
  struct Entry {
    std::string name;  // as created (case kept)
    FileIndex inode;
  };
  struct Inode {
    bool directory = false;
    Permissions permissions = 0;
    std::string bytes, durableBytes;              // files
    std::vector<Entry> entries, durableEntries;   // directories, in creation order
    FileTime modified = {}, changed = {};
  };
  // Where a path leads.
  struct Place {
    FileIndex parent = 0;  // the directory holding the last name; 0 when there is none
    std::string name;  // the last name as the path spells it
    FileIndex inode = 0;   // what the name leads to; 0 when missing
  };
  class Output;
  friend class Output;

  Place locate(const std::string& path) const;
  bool isDirectory(FileIndex inode) const { return inode != 0 && inodes_.at(inode).directory; }
  bool sameName(const std::string& a, const std::string& b) const;
  // The entry of entries whose name is name (as the traits compare names).
  template <typename Entries>
  auto entryNamed(Entries& entries, const std::string& name) const {
    return std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return sameName(entry.name, name); });
  }
  FileIndex makeInode(bool directory, Permissions permissions);
  // A new inode named path, on the device already, as the builders make it; 0
  // (nothing made) when path exists or its parent is no directory.
  FileIndex addDurable(const std::string& path, bool directory, Permissions permissions);
  void addEntry(FileIndex directory, const std::string& name, FileIndex inode);
  void dropEntry(FileIndex directory, const std::string& name);
  FsStatus move(const char* from, const char* to);
  FsStatus remove(const Place& place, const char* path);
  // Stamps the file just opened for writing, counts the change and returns its OutputFile.
  std::unique_ptr<OutputFile> opened(FileIndex file, FsStatus& error);
  EntryStatus statusOf(FileIndex inode) const;
  FileTime now() const { return FileTime{static_cast<time_t>(clock_), 0}; }
  void stamp(Inode& inode) const { inode.modified = inode.changed = now(); }
  // Counts a change that is complete, advances the clock and runs the hook.
  void changed();
  std::vector<Entry> entriesAfterCrash(const Inode& directory, std::mt19937_64& random) const;

  FsStatus fault(const char* call, const char* path) const { return FsStatus(fault_ ? fault_(call, path) : FsError::kNone, path); }

  MemDiskTraits traits_;
  SyncReach drive_;
  Fault fault_;
  std::map<FileIndex, Inode> inodes_;  // every inode ever made; 1 is "/"
  FileIndex nextInode_ = 1;
  std::int64_t clock_ = 1;
  long changes_ = 0;
  long fileSyncs_ = 0, directorySyncs_ = 0, fileSystemSyncs_ = 0;
  std::function<void()> hook_;
};

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_CRASH_DISK_H_

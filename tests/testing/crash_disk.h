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
  void addFile(const std::string& path, const std::string& bytes, mode_t permissions = 0644);
  void addDirectory(const std::string& path);

  // The current bytes of a file, or "<missing>".
  std::string contents(const std::string& path) const;
  bool exists(const std::string& path) const;
  // A file's permission bits; 0 for a directory or a missing path.
  mode_t permissions(const std::string& path) const;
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
  std::unique_ptr<InputFile> openInput(const char* path, FsError& error) override;
  std::unique_ptr<OutputFile> createFile(const char* path, mode_t mode, bool exclusive, FsError& error) override;
  std::unique_ptr<OutputFile> openToAppend(const char* path, off_t keep, FsError& error) override;
  FsError makeDirectory(const char* path) override;
  FsError removeDirectory(const char* path) override;
  FsError removeFile(const char* path) override;
  FsError rename(const char* from, const char* to) override;
  FsError renameNoReplace(const char* from, const char* to) override;
  FsError link(const char* from, const char* to) override;
  FsError syncDirectory(const char* path) override;
  FsError syncFileSystem(const char* path) override;
  FsError syncFile(const char* path) override;
  SyncReach syncReach(const char*) override { return drive_; }

 private:
  struct Entry {
    std::string name;  // as created (case kept)
    ino_t inode;
  };
  struct Inode {
    bool directory = false;
    mode_t permissions = 0;
    std::string bytes, durableBytes;              // files
    std::vector<Entry> entries, durableEntries;   // directories, in creation order
    timespec modified = {}, changed = {};
  };
  // Where a path leads.
  struct Place {
    ino_t parent = 0;  // the directory holding the last name; 0 when there is none
    std::string name;  // the last name as the path spells it
    ino_t inode = 0;   // what the name leads to; 0 when missing
  };
  class Output;
  friend class Output;

  Place locate(const std::string& path) const;
  bool isDirectory(ino_t inode) const { return inode != 0 && inodes_.at(inode).directory; }
  bool sameName(const std::string& a, const std::string& b) const;
  // The entry of entries whose name is name (as the traits compare names).
  template <typename Entries>
  auto entryNamed(Entries& entries, const std::string& name) const {
    return std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return sameName(entry.name, name); });
  }
  ino_t makeInode(bool directory, mode_t permissions);
  // A new inode named path, on the device already, as the builders make it; 0
  // (nothing made) when path exists or its parent is no directory.
  ino_t addDurable(const std::string& path, bool directory, mode_t permissions);
  void addEntry(ino_t directory, const std::string& name, ino_t inode);
  void dropEntry(ino_t directory, const std::string& name);
  FsError move(const char* from, const char* to);
  FsError remove(const Place& place);
  // Stamps the file just opened for writing, counts the change and returns its OutputFile.
  std::unique_ptr<OutputFile> opened(ino_t file, FsError& error);
  EntryStatus statusOf(ino_t inode) const;
  timespec now() const { return timespec{static_cast<time_t>(clock_), 0}; }
  void stamp(Inode& inode) const { inode.modified = inode.changed = now(); }
  // Counts a change that is complete, advances the clock and runs the hook.
  void changed();
  std::vector<Entry> entriesAfterCrash(const Inode& directory, std::mt19937_64& random) const;

  FsError fault(const char* call, const char* path) const { return fault_ ? fault_(call, path) : FsError::kNone; }

  MemDiskTraits traits_;
  SyncReach drive_;
  Fault fault_;
  std::map<ino_t, Inode> inodes_;  // every inode ever made; 1 is "/"
  ino_t nextInode_ = 1;
  std::int64_t clock_ = 1;
  long changes_ = 0;
  long fileSyncs_ = 0, directorySyncs_ = 0, fileSystemSyncs_ = 0;
  std::function<void()> hook_;
};

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_CRASH_DISK_H_

#ifndef ZOMA_TESTING_MEM_DISK_H_
#define ZOMA_TESTING_MEM_DISK_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fs/disk.h"

namespace zoma::testing {

// What a file system offers; MemDisk behaves accordingly.
struct MemDiskTraits {
  bool renameNoReplace = true;
  bool hardLinks = true;
  bool permissionBits = true;
  bool caseFolding = false;  // names differing only in ASCII letter case are one entry
  // Status queries tell each directory's inode number and every entry's
  // times, as the file systems of drives do. Without, a directory tells
  // inode 0, every time is zero and an open file tells no status, as a Disk
  // that is no device: the cache and the status memo then keep nothing of it.
  bool identities = true;
};

// What a power loss leaves on the device, in MemDisk::crashImage.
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

// A file system in memory, for tests: of the tool's calls on a drive with the
// traits chosen, of the faults a test plants, and of what a power loss would
// leave of it. Not thread-safe.
//
// The tree. The working directory is /main/update, so the collection's paths
// ("../DOCUMENTS/x") resolve under /main; "." and ".." are resolved in the
// text, as there are no symbolic links. Every file is an inode, shared by its
// hard links; every directory holds entries (name -> inode) and lists them in
// creation order, a name renamed or linked last (a rename to another letter
// case of the same entry keeps its place). Directories cannot be renamed
// (kNotSupported: the tool never does). A rename from one name of a file to
// another name of the same file does nothing, as POSIX says and drives do.
// Writes go to the inode, not to a name: a file renamed or removed while open
// still takes them. Removed files and directories stay in memory until the
// disk is destroyed, as a crash may bring them back.
//
// Durability. Beside its current bytes each file has its durable bytes (those
// of its last sync), and each directory its durable entries. OutputFile::sync
// and syncFile make a file's bytes durable, syncDirectory a directory's
// entries. What syncFileSystem stores is the drive kind's (syncReach):
// everything on kWholeFileSystem (a kernel file system), nothing on kEachFile
// (a FUSE driver, which never hears of it). crashImage gives a new disk
// holding what the device would hold if the power failed now; a test may take
// one after every change of a run (see onChange).
//
// Changes. Each successful call of createFile, openToAppend, makeDirectory,
// removeDirectory, removeFile, rename, renameNoReplace, link, syncDirectory,
// syncFile and syncFileSystem, and of OutputFile::write, ::sync, ::finish and
// ::takeOwnerAndMode (where permission bits are kept), is one change. A failed
// call changes nothing and does not count, but a write that fails after some
// of its blocks keeps them, as a short write does, and counts.
//
// Status. Queries tell a unique inode number per inode (kept in crash
// images), device 1, the size, the permission bits (0777 for a directory, and
// for every file without permission bits), and modification and change times
// from a logical clock (whole seconds since the epoch) that advances one tick
// per change: a directory's times move with every change of its entries, a
// file's with every change of its bytes (its change time also when linked,
// renamed or removed). InputFile::entryStatus tells the status at the opening.
// Without the identities trait (see MemDiskTraits) it tells nothing.
//
// Faults. A call named in failCall or failWhen fails with the error planted,
// and then changes nothing: "openInput", "readAt", "createFile",
// "openToAppend", "write" (each block of a write counts as one), "sync",
// "finish", "makeDirectory", "removeDirectory", "removeFile", "rename",
// "renameNoReplace", "link", "syncDirectory", "syncFile", "syncFileSystem".
// A fault is hit before the call looks at its paths or at the traits. Crash
// images have none.
//
// Every failure, planted or not, names the path the call was given (from, for
// a rename or a link; for an open file's calls, the path it was opened by).
class MemDisk : public Disk {
 public:
  explicit MemDisk(MemDiskTraits traits = {}, SyncReach drive = SyncReach::kWholeFileSystem);
  ~MemDisk() override;
  MemDisk(const MemDisk&) = delete;
  MemDisk& operator=(const MemDisk&) = delete;

  // Builders, with absolute paths ("/main/A/b.sid"); parents are created. What
  // they make is durable: the device as it was before the run. They are no
  // changes and no calls. An existing path is left as it is.
  void addFile(const std::string& path, const std::string& bytes, Permissions permissions = 0644);
  void addDirectory(const std::string& path);

  // The current bytes of a file, or "<missing>".
  std::string contents(const std::string& path) const;
  bool exists(const std::string& path) const;
  // A file's permission bits; 0 for a directory or a missing path.
  Permissions permissions(const std::string& path) const;
  // Every entry below /, one per line as "path/" for directories and
  // "path=bytes" for files (current bytes), in path order, with the names'
  // letter case as stored: the whole tree to compare.
  std::string tree() const;

  // A new disk with the same traits and drive kind holding what the device
  // would hold after a power loss at this moment, under model; seed chooses
  // the entries that kNamesMayBeLost keeps (it is unused by kNamesKept). The
  // same model and seed give the same image. In the image the durable state
  // is the current state; its counts start at zero, and it has no hook, no
  // faults and no space limit. This disk is not changed.
  std::unique_ptr<MemDisk> crashImage(CrashModel model, std::uint64_t seed = 0) const;

  // Changes so far (see above).
  long changeCount() const { return changes_; }
  // Runs hook after each change, once the change is complete; replaces the
  // hook installed before (an empty function removes it). The hook may read
  // this disk and take crash images, but must not change it.
  void onChange(std::function<void()> hook) { hook_ = std::move(hook); }

  // Successful syncs so far: of all kinds, and of each kind alone
  // (OutputFile::sync and syncFile are file syncs).
  long syncCount() const { return fileSyncs_ + directorySyncs_ + fileSystemSyncs_; }
  long fileSyncCount() const { return fileSyncs_; }
  long directorySyncCount() const { return directorySyncs_; }
  long fileSystemSyncCount() const { return fileSystemSyncs_; }

  // The count-th call (from 1) of the named call from now on fails with error.
  void failCall(const std::string& call, int count, FsError error);
  // Asked before every call that can fail (see above) with its name and its
  // path (the first of a rename or link; a write's, sync's or finish's is the
  // one the file was opened with); what it returns other than kNone fails
  // the call. Replaces the function set before; an empty one removes it.
  using Fault = std::function<FsError(const std::string& call, const std::string& path)>;
  void failWhen(Fault fault) { faultWhen_ = std::move(fault); }
  // Takes back every fault not yet hit, and the function of failWhen.
  void clearFaults();
  // Writes to files fail with kNoSpace once byteLimit bytes were written in
  // all: a block that does not fit is not written. -1: no limit.
  void limitSpace(long byteLimit) { spaceLeft_ = byteLimit; }
  // Calls made so far, failed ones included, e.g. "renameNoReplace", in order,
  // named as faults name them; reads of an open file (readAt), status
  // queries and listings are not recorded.
  const std::vector<std::string>& calls() const { return calls_; }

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
    std::string name;      // the last name as the path spells it
    FileIndex inode = 0;   // what the name leads to; 0 when missing
  };
  class Input;
  class Output;
  friend class Input;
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
  std::unique_ptr<OutputFile> opened(FileIndex file, const char* path, FsStatus& error);
  EntryStatus statusOf(FileIndex inode) const;
  FileTime now() const { return FileTime{clock_, 0}; }
  void stamp(Inode& inode) const { inode.modified = inode.changed = now(); }
  // Counts a change that is complete, advances the clock and runs the hook.
  void changed();
  void storeFile(Inode& file);
  std::vector<Entry> entriesAfterCrash(const Inode& directory, std::mt19937_64& random) const;

  // Records the call and tells the fault planted on it: kNone for none.
  FsStatus fault(const char* call, const char* path);
  // The same, for a call that calls() leaves out.
  FsStatus unrecordedFault(const char* call, const char* path);
  // Takes count bytes of the space left; false when they do not fit.
  bool takeSpace(std::size_t count);

  MemDiskTraits traits_;
  SyncReach drive_;
  std::map<FileIndex, Inode> inodes_;  // every inode ever made; 1 is "/"
  FileIndex nextInode_ = 1;
  std::int64_t clock_ = 1;
  long changes_ = 0;
  long fileSyncs_ = 0, directorySyncs_ = 0, fileSystemSyncs_ = 0;
  std::function<void()> hook_;

  std::map<std::string, std::vector<std::pair<int, FsError>>> faults_;  // by call: at which count
  std::map<std::string, int> callCounts_;
  Fault faultWhen_;
  std::vector<std::string> calls_;
  long spaceLeft_ = -1;
};

// Every entry below dir (absolute) as the disk lists it, depth first in name
// order, entries named leftOut skipped at every level: "path/" for a
// directory, "path=bytes" for a file, one a line ("dir unlisted" where dir
// cannot be listed).
std::string treeBelow(MemDisk& disk, const std::string& dir, const std::string& leftOut = "");

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_MEM_DISK_H_

#ifndef ZOMA_FS_SYNC_PLAN_H_
#define ZOMA_FS_SYNC_PLAN_H_

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fs/disk.h"

namespace zoma {

// A file open for writing beside the changes whose data a record relies on:
// the error file, whose length the journal's item records hold.
struct WrittenFile {
  OutputFile* file = nullptr;  // none: nothing to store
  std::string path;
  // Writes what is held in memory for the file (the error records of a
  // group), once the step's other files are written, so that a step that
  // fails before leaves the file as it was. A write that fails is the
  // writer's to tell (the error log counts what it could not write).
  std::function<void()> writeHeld;
};

// What one step of a change must have stored on the device before the next
// step relies on it, made durable by the calls the drive honours: where a sync
// of the file system reaches everything (SyncReach::kWholeFileSystem), one
// syncFileSystem; elsewhere a sync of every file written and of every
// directory whose entries changed, each once. Either way the syncs of a step
// are bounded by its files and directories.
//
// A plan made to gather files syncs the files of a step together in store(),
// once all of them are written, instead of each as it is finished: the step
// relies on none of them before its end, and a driver that flushes its
// device on every sync (exfat-fuse, ntfs-3g) then finds the data of the
// step's files already flushed by the first.
class SyncPlan {
 public:
  enum Files { kAtOnce, kGathered };

  // disk makes the syncs; wholePath, a directory on the drive, is what
  // syncFileSystem is given. disk must outlive the plan.
  SyncPlan(Disk& disk, SyncReach reach, std::string wholePath, Files files = kAtOnce);

  bool eachFile() const { return reach_ == SyncReach::kEachFile; }
  SyncReach reach() const { return reach_; }

  // Stores the data written to out where files are synced one by one (the
  // file is still open: no second opening); true where the drive syncs
  // whole, or when stored.
  [[nodiscard]] bool storeData(OutputFile& out) const;
  // The same for a file by its path.
  FsStatus storeData(const std::string& path) const;
  // Stores the data written to out, the file at path, as the plan stores
  // files: at once, as storeData; or, gathered, by store(), which syncs it by
  // its path (out may be finished before) and names shownPath when that
  // fails. False when a sync made now failed.
  [[nodiscard]] bool storeFile(OutputFile& out, const std::string& path, const std::string& shownPath);
  // Stores written's data (where files are synced one by one: now, or by
  // store() where files are gathered, while it stays open) and notes its
  // entry; false when its data could not be stored.
  [[nodiscard]] bool storeWritten(const WrittenFile& written);
  // Notes that the entries of the directory holding path changed (a name
  // made, removed or renamed there).
  void noteEntryOf(const std::string& path);
  // Notes the directory itself.
  void noteDirectory(const std::string& directory);

  // Makes durable what was noted, the gathered files' data before the
  // directories' entries, and forgets it; failedPath receives the file (as
  // it was shown) or directory that could not be synced.
  FsStatus store(std::string& failedPath);
  // Forgets what was noted without storing it: a step given up, whose files
  // (and the written file, which may be closed) the next step must not touch.
  void forget();

 private:
  struct GatheredFile {
    std::string path;
    std::string shownPath;
  };

  FsStatus storeFiles(std::string& failedPath);

  Disk& disk_;
  SyncReach reach_;
  std::string wholePath_;
  Files files_;
  WrittenFile written_;  // gathered: still open, synced by its own descriptor
  std::vector<GatheredFile> gathered_;
  std::set<std::string> directories_;
};

}  // namespace zoma

#endif  // ZOMA_FS_SYNC_PLAN_H_

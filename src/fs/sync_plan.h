#ifndef ZOMA_FS_SYNC_PLAN_H_
#define ZOMA_FS_SYNC_PLAN_H_

#include <set>
#include <string>

#include "fs/disk.h"

namespace zoma {

// A file open for writing beside the changes whose data a record relies on:
// the error file, whose length the journal's item records hold.
struct WrittenFile {
  OutputFile* file = nullptr;  // none: nothing to store
  std::string path;
};

// What one step of a change must have stored on the device before the next
// step relies on it, made durable by the calls the drive honours: where a sync
// of the file system reaches everything (SyncReach::kWholeFileSystem), one
// syncFileSystem; elsewhere a sync of every file written, made as it is
// finished, and of every directory whose entries changed, each once. Either
// way the syncs of a step are bounded by its files and directories.
class SyncPlan {
 public:
  // disk makes the syncs; wholePath, a directory on the drive, is what
  // syncFileSystem is given. disk must outlive the plan.
  SyncPlan(Disk& disk, SyncReach reach, std::string wholePath);

  bool eachFile() const { return reach_ == SyncReach::kEachFile; }
  SyncReach reach() const { return reach_; }

  // Stores the data written to out where files are synced one by one (the
  // file is still open: no second opening); true where the drive syncs
  // whole, or when stored.
  bool storeData(OutputFile& out) const;
  // The same for a file by its path.
  FsError storeData(const std::string& path) const;
  // Stores written's data (where files are synced one by one) and notes its
  // entry; false when its data could not be stored.
  bool storeWritten(const WrittenFile& written);
  // Notes that the entries of the directory holding path changed (a name
  // made, removed or renamed there).
  void noteEntryOf(const std::string& path);
  // Notes the directory itself.
  void noteDirectory(const std::string& directory);

  // Makes durable what was noted, and forgets it; failedPath receives the
  // directory that could not be synced.
  FsError store(std::string& failedPath);

 private:
  Disk& disk_;
  SyncReach reach_;
  std::string wholePath_;
  std::set<std::string> directories_;
};

// The directory that holds path, as a path the disk reaches: "." for a name
// alone, "/" for a name directly below the root.
std::string directoryOf(const std::string& path);

}  // namespace zoma

#endif  // ZOMA_FS_SYNC_PLAN_H_

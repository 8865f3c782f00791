#ifndef ZOMA_JOURNAL_DIRECT_DISK_H_
#define ZOMA_JOURNAL_DIRECT_DISK_H_

#include <string>

#include "fs/disk.h"
#include "fs/forwarding_disk.h"
#include "fs/sync_plan.h"
#include "journal/journal_file.h"
#include "journal/kept_version.h"

namespace zoma {

// A Disk that makes each change at once, after its record, and the old file
// it keeps, reached the device: the kept file's data (a copy) and its entry,
// then the record; a new file's data reaches the device before the rename
// that places it. Used only to run again, item by item, a group whose commit
// failed (a full drive, a directory that cannot be written), so that every
// failure is the item's own, as the file system reports it. The records are
// those of GroupCommit. The changes themselves reach the device with
// storeChanges, before the record of the next item.
class DirectDisk : public ForwardingDisk {
 public:
  // base: the collection's disk; own writes the journal directory; paths are
  // relative to workingDirectory (absolute), in the main directory mainDir.
  // All must outlive the object; journal must be active.
  DirectDisk(Disk& base, Disk& own, JournalFile& journal, std::string workingDirectory, std::string mainDir);

  [[nodiscard]] std::unique_ptr<OutputFile> createFile(const char* path, Permissions mode, bool exclusive, FsStatus& error) override;
  FsStatus makeDirectory(const char* path) override;
  FsStatus removeDirectory(const char* path) override;
  FsStatus removeFile(const char* path) override;
  FsStatus rename(const char* from, const char* to) override;
  FsStatus renameNoReplace(const char* from, const char* to) override;
  FsStatus link(const char* from, const char* to) override;

  // Stores on the device the changes made so far (the directories they
  // changed; where a sync of the file system reaches everything, that sync)
  // and written (the error file); failedPath receives what could not be
  // stored.
  FsStatus storeChanges(const WrittenFile& written, std::string& failedPath);

 private:
  // Records the change that path's entry, of kind before, is about to undergo
  // (type), leaving left there, keeping an existing file first; false when
  // that failed.
  FsStatus record(const char* path, JournalRecord::Type type, EntryKind before, const LeftBehind& left,
                 bool* moved = nullptr);
  FsStatus keep(const char* path, std::uint64_t number, bool move, bool* moved);
  std::string journalPath(const char* path);
  // Notes the directory of path among those changed, when error is kNone;
  // returns error.
  FsStatus noted(FsStatus error, const char* path);

  Disk& own_;
  JournalFile& journal_;
  std::string workingDirectory_;
  std::string mainDir_;
  bool foldsCase_;
  KeptVersion keeper_;
  SyncPlan kept_;     // a kept file: synced file by file on every drive
  SyncPlan changes_;  // the changes made, stored by storeChanges
};

}  // namespace zoma

#endif  // ZOMA_JOURNAL_DIRECT_DISK_H_

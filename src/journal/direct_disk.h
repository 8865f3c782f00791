#ifndef ZOMA_JOURNAL_DIRECT_DISK_H_
#define ZOMA_JOURNAL_DIRECT_DISK_H_

#include <string>

#include "fs/disk.h"
#include "fs/forwarding_disk.h"
#include "journal/journal_file.h"

namespace zoma {

// A Disk that makes each change at once, after its record, and the old file
// it keeps, reached the device: two syncs a change. Used only to run again,
// item by item, a group whose commit failed (a full drive, a directory that
// cannot be written), so that every failure is the item's own, as the file
// system reports it. The records are those of GroupCommit.
class DirectDisk : public ForwardingDisk {
 public:
  // base: the collection's disk; own writes the journal directory; paths are
  // relative to workingDirectory (absolute), in the main directory mainDir.
  // All must outlive the object; journal must be active.
  DirectDisk(Disk& base, Disk& own, JournalFile& journal, std::string workingDirectory, std::string mainDir);

  [[nodiscard]] std::unique_ptr<OutputFile> createFile(const char* path, mode_t mode, bool exclusive, FsError& error) override;
  FsError makeDirectory(const char* path) override;
  FsError removeDirectory(const char* path) override;
  FsError removeFile(const char* path) override;
  FsError rename(const char* from, const char* to) override;
  FsError renameNoReplace(const char* from, const char* to) override;
  FsError link(const char* from, const char* to) override;

 private:
  // Records the change that path's entry, of kind before, is about to undergo
  // (type), leaving left there, keeping an existing file first; false when
  // that failed.
  FsError record(const char* path, JournalRecord::Type type, EntryKind before, const LeftBehind& left,
                 bool* moved = nullptr);
  FsError keep(const char* path, std::uint64_t number, bool move, bool* moved);
  std::string journalPath(const char* path);

  Disk& own_;
  JournalFile& journal_;
  std::string workingDirectory_;
  std::string mainDir_;
  bool foldsCase_;
  bool hardLinks_ = true;
};

}  // namespace zoma

#endif  // ZOMA_JOURNAL_DIRECT_DISK_H_

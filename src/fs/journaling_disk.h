#ifndef ZOMA_FS_JOURNALING_DISK_H_
#define ZOMA_FS_JOURNALING_DISK_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "fs/disk.h"
#include "fs/forwarding_disk.h"
#include "fs/journal_format.h"

namespace zoma {

// The name of the directory, directly in the collection's main directory, that
// holds the journal of the last update and the old versions of every file it
// replaced or removed.
constexpr const char kJournalDirName[] = ".zoma-journal";
// The journal file inside it; kept files are named by their number.
constexpr const char kJournalFileName[] = "journal";

// A Disk that journals every change before passing it on to the disk below:
// before a file is created it records that the name was free; before a file is
// replaced or removed it keeps the old version in the journal directory (a
// second name where the file system has hard links, a copy where it has not;
// a removed file is moved there) and records where; directories created and
// removed are recorded. With the records, a rollback can take every change
// back. The run's paths are relative to the working directory, the update
// directory; the journal's are relative to the collection's main directory.
// Changes outside the collection's main directory (none of the tool's own)
// and the creation of a file that replaces an existing one without exclusive
// creation (the error file) pass unjournaled.
class JournalingDisk : public ForwardingDisk {
 public:
  // base must outlive the object. workDir: the working directory's name in
  // the main directory ("update"). The journal directory is
  // "../.zoma-journal". own, when given (and outliving the object), writes
  // the journal file and the kept files' second names and copies: changes
  // inside the journal directory alone, which a cache in base need not hear of.
  JournalingDisk(Disk& base, std::string workDir, Disk* own = nullptr);

  // Starts a new journal with the begin record, after removing the journal
  // directory of an earlier update. False (nothing journaled) when the
  // directory or the file cannot be created.
  bool start(const JournalRecord& begin, FsError& error);
  // Continues a journal that was read back: the file is cut to its first
  // keepBytes bytes (the records to keep) and appended to. nextKept is the
  // number for the next kept file.
  bool resume(std::uint64_t keepBytes, std::uint64_t nextKept, FsError& error);
  // Records that an item (or, line 0, the finish) starts. The record is
  // written with the item's first change, saving a write per item: an item
  // interrupted before changing anything is then resumed from an earlier
  // item, whose changes are taken back and made again, with the same result.
  void item(int line, int keyword, std::uint64_t errorBytes, std::uint64_t errorCount);
  // Records the run's end; the journal is synced.
  void finish(int status);
  // Names the working directory anew (as found on disk).
  void setWorkDir(std::string workDir) { workDir_ = std::move(workDir); }
  // True once start or resume succeeded.
  bool active() const { return journal_ != nullptr; }
  // The journal path of a run path; empty for one outside the main directory.
  std::string journalPath(const char* path) const;

  // Reading calls and openToAppend pass on to base unchanged.
  //
  // An announced replacement costs one journal write: the old file is kept
  // (or target recorded as free) and temp recorded as free at once, and then
  // createFile(temp) and rename(temp, target), the next two changes, neither
  // record nor look. Any other change first ends the announcement, so a
  // publication that takes another temporary name, or removes its temporary
  // file, is journaled as without one.
  FsError replacing(const char* target, const char* temp, EntryKind targetKind) override;
  std::unique_ptr<OutputFile> createFile(const char* path, mode_t mode, bool exclusive, FsError& error) override;
  FsError makeDirectory(const char* path) override;
  FsError removeDirectory(const char* path) override;
  FsError removeFile(const char* path) override;
  FsError rename(const char* from, const char* to) override;
  FsError renameNoReplace(const char* from, const char* to) override;
  FsError link(const char* from, const char* to) override;

 private:
  // Appends a record, after the item records not yet written; false when it
  // could not be written (the change it announces must then not be made).
  bool write(JournalRecord::Type type, const std::string& path, std::uint64_t number = 0);
  // Adds a record to those written with the next.
  void append(JournalRecord::Type type, const std::string& path, std::uint64_t number = 0);
  // Writes the item records not yet written; false when they could not be.
  bool flush();
  // Records path as free when it is; false when the record could not be written.
  bool recordAbsent(const char* path);
  // The same without looking, for a path the caller knows to be free.
  bool writeAbsent(const char* path);
  // Records a directory change when path is as kindBefore says; false when the
  // record could not be written.
  bool recordDirectory(JournalRecord::Type type, const char* path, EntryKind kindBefore);
  // Keeps path's current file, of the kind given, as the next kept file, by
  // moving it (remove) or by a second name or a copy (replace). kNone when it
  // is kept or there is nothing to keep. alsoFree: a path recorded as free in
  // the same write as the keep record.
  FsError keep(const char* path, EntryKind kind, bool move, const char* alsoFree = nullptr);
  FsError copyTo(const char* from, const std::string& to);
  std::string keptPath(std::uint64_t number) const;
  // The journal path of path with its last name as the directory stores it.
  std::string storedJournalPath(const char* path);

  Disk& own_;
  std::string workDir_;
  std::string journalDir_;
  std::unique_ptr<OutputFile> journal_;
  std::string pending_;  // item records not yet written
  // The replacement announced and not yet made (target empty: none), and
  // whether its temporary file was created.
  struct Announced {
    std::string target;
    std::string temp;
    bool created = false;
  };
  Announced announced_;
  std::uint64_t nextKept_ = 1;
  // Whether names that differ only in letter case are one file here (FAT,
  // exFAT): a kept file must then return under the name it had, not under the
  // spelling the run used.
  bool foldsCase_ = false;
  std::chrono::steady_clock::time_point lastSync_;
};

// Removes the journal directory "dir" and everything in it; false when
// something could not be removed.
bool removeJournalDirectory(Disk& disk, const std::string& dir);

// True when the journal directory dir holds nothing but, at most, a journal
// file without one complete record: the run that made it was stopped while
// starting its journal, before it changed anything (the first record reaches
// the device before the first change).
bool journalNeverStarted(Disk& disk, const std::string& dir);

}  // namespace zoma

#endif  // ZOMA_FS_JOURNALING_DISK_H_

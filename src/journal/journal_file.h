#ifndef ZOMA_JOURNAL_JOURNAL_FILE_H_
#define ZOMA_JOURNAL_JOURNAL_FILE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "fs/disk.h"
#include "journal/journal_format.h"

namespace zoma {

// The name of the directory, directly in the collection's main directory, that
// holds the journal of the last update and the old versions of every file it
// replaced or removed.
constexpr const char kJournalDirName[] = ".zoma-journal";
// The journal file inside it; kept files are named by their number.
constexpr const char kJournalFileName[] = "journal";
// Beside the journal: the mark of a run that went on without being able to
// write its journal (the journal directory could not be removed), and the
// mark of an undo that has begun, holding the finish record of the update
// it takes back (an undo cuts the journal's records as it goes).
constexpr const char kWithoutJournalName[] = "without-journal";
constexpr const char kUndoMarkName[] = "undo";
// The mark of a run whose update directory was made for it alone (an update
// archive applied where the collection had none): its undo removes it.
constexpr const char kUpdateMadeName[] = "update-made";

// Where the journal of a collection lives, seen from one directory: every path
// of the journal directory is built here.
class JournalPlace {
 public:
  // mainDir: the collection's main directory as the disk reaches it, "" for
  // the working directory itself, or ending in "/" ("../", "/abs/main/").
  explicit JournalPlace(std::string mainDir) : main_(std::move(mainDir)) {}
  // The disk path of a journal path (relative to the main directory).
  std::string pathOf(const std::string& journalPath) const { return main_ + journalPath; }
  std::string directory() const { return main_ + kJournalDirName; }
  std::string file() const { return directory() + "/" + kJournalFileName; }
  // Kept and new files are spread over subdirectories of kSpread numbers
  // each, so that no directory of the journal grows past a few hundred
  // entries (FUSE drivers of FAT search a directory's entries one by one for
  // every name they make).
  static constexpr std::uint64_t kSpread = 256;
  // The directory that holds kept file number, made before its first file.
  std::string keptDirectory(std::uint64_t number) const {
    return directory() + "/kept-" + std::to_string(number / kSpread);
  }
  std::string kept(std::uint64_t number) const { return keptDirectory(number) + "/" + std::to_string(number); }
  // Where the previous release kept file number: directly in the directory.
  std::string flatKept(std::uint64_t number) const { return directory() + "/" + std::to_string(number); }
  // A file of the journal directory that holds new contents until they take
  // their place in the collection, and the directory that holds it.
  std::string stagedDirectory(std::uint64_t number) const {
    return directory() + "/new-" + std::to_string(number / kSpread);
  }
  std::string staged(std::uint64_t number) const { return stagedDirectory(number) + "/" + std::to_string(number); }
  std::string withoutJournalMark() const { return directory() + "/" + kWithoutJournalName; }
  std::string undoMark() const { return directory() + "/" + kUndoMarkName; }
  std::string updateMadeMark() const { return directory() + "/" + kUpdateMadeName; }
  const std::string& main() const { return main_; }

 private:
  std::string main_;
};

// The journal file of a run, appended to: records are gathered in memory and
// written together, and reach the device only with sync (or a sync of the
// whole file system). Knows nothing of what the records mean.
class JournalFile {
 public:
  // disk writes the journal directory; it must outlive the object.
  JournalFile(Disk& disk, JournalPlace place) : disk_(disk), place_(std::move(place)) {}

  // Starts a new journal holding first, after removing the journal directory
  // of an earlier update; first is on the device when this returns true.
  [[nodiscard]] bool start(const JournalRecord& first, FsStatus& error);
  // Continues a journal that was read back, cut to its first keepBytes bytes;
  // one still open that holds just those goes on as it is.
  [[nodiscard]] bool resume(std::uint64_t keepBytes, FsStatus& error);
  bool active() const { return out_ != nullptr; }

  // Adds a record to those written with the next write().
  void add(const JournalRecord& record);
  // Writes the records added; false (nothing more may be changed) on failure.
  [[nodiscard]] bool write();
  // Writes the records added and stores the file on the device.
  [[nodiscard]] bool sync();
  // Writes a last record, stores it and closes the journal; the first failure
  // of the journal's writes, its sync or its closing, kNone without one (and
  // for a journal that is not active).
  FsStatus close(const JournalRecord& last);
  // The first failure of a write or sync; kNone without one.
  FsStatus error() const { return error_; }

  const JournalPlace& place() const { return place_; }
  // The disk that writes the journal directory.
  Disk& disk() const { return disk_; }
  // The bytes of the journal written so far.
  std::uint64_t length() const { return length_; }
  std::uint64_t nextKept() const { return nextKept_; }
  // The number of the next file kept in the journal directory.
  std::uint64_t takeKeptNumber() { return nextKept_++; }
  void setNextKept(std::uint64_t number) { nextKept_ = number; }

 private:
  FsStatus storeStart();

  Disk& disk_;
  JournalPlace place_;
  std::unique_ptr<OutputFile> out_;
  std::string pending_;
  FsStatus error_;
  std::uint64_t nextKept_ = 1;
  std::uint64_t length_ = 0;
};

// The path of kept file number as disk holds it: in its subdirectory, or,
// in a journal of the previous release, directly in the journal directory;
// the first where neither is there.
std::string findKept(Disk& disk, const JournalPlace& place, std::uint64_t number);

// True when names that differ only in letter case are one file in the main
// directory mainDir (FAT, exFAT), judged by the journal directory.
bool foldsCase(Disk& disk, const std::string& mainDir);

// The journal path of path, an absolute path below mainDir, with its last
// name as stored where names fold case (a kept file must return under the
// name it has, not under the spelling the run used); empty for a path outside
// the main directory or inside the journal directory.
std::string journalPathOf(Disk& disk, const std::string& mainDir, bool foldsCase, const std::string& path);

// path with its last name as its directory lists it now, where names fold
// case (mainFoldsCase): a status query or a read under another spelling may
// be answered from the kernel's memory of the entry that spelling named
// before (FUSE drivers of FAT and exFAT). path itself elsewhere, or when the
// listing holds no such name.
std::string spelledAsStored(Disk& disk, const std::string& path, bool mainFoldsCase);

// Copies every byte of the open file in to out; false on a read error or a
// write error (out's error() tells the latter). With left, what was copied
// (size and hash) is described there.
[[nodiscard]] bool copyContents(InputFile& in, OutputFile& out, LeftBehind* left = nullptr);

// Removes the journal directory "dir" and everything in it, its
// subdirectories' files included; kNone when it is gone (or was never there),
// otherwise the first failure.
FsStatus removeJournalDirectory(Disk& disk, const std::string& dir);

// After a journal could not be started, makes sure that no journal of an
// earlier update is left to be taken for this run's: removes the journal
// directory, or where it cannot be removed, marks it as that of a run without
// its journal. False when neither could be done.
[[nodiscard]] bool leaveNoJournal(Disk& disk, const JournalPlace& place);
// True when the journal directory holds the mark of a run without its journal.
bool ranWithoutJournal(Disk& disk, const JournalPlace& place);

// Marks the journal directory as that of an update being undone, with the
// update's finish record (none for an update that did not finish); the mark
// is on the device when this returns kNone.
FsStatus markUndo(Disk& disk, const JournalPlace& place, const JournalRecord* finish);
// True when an undo has begun on the journal; finish receives the finish
// record of the update it takes back (type kBegin when there was none).
bool undoBegun(Disk& disk, const JournalPlace& place, JournalRecord& finish);

// True when the journal directory dir holds nothing but, at most, a journal
// file without one complete record: the run that made it was stopped while
// starting its journal, before it changed anything (the first record reaches
// the device before the first change).
bool journalNeverStarted(Disk& disk, const std::string& dir);

}  // namespace zoma

#endif  // ZOMA_JOURNAL_JOURNAL_FILE_H_

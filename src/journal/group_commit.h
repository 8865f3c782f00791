#ifndef ZOMA_JOURNAL_GROUP_COMMIT_H_
#define ZOMA_JOURNAL_GROUP_COMMIT_H_

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fs/disk.h"
#include "fs/overlay/overlay_disk.h"
#include "fs/sync_plan.h"
#include "journal/journal_file.h"
#include "journal/kept_version.h"

namespace zoma {

// Brings the changes that a run gathered in an overlay into the collection, a
// group of items at a time, so that a power loss at any moment leaves a
// collection that the journal can take back to the group's start:
//
//  1. the old version of every file the group replaces or removes is kept in
//     the journal directory (a second name, or a copy where the file system
//     has no hard links), and every new file is written there whole; then
//     everything is synced;
//  2. the records of the group go to the journal, after the record of the
//     group's first item; then synced: from here on a rollback can take back
//     any of the group's changes, whichever of them reached the device;
//  3. the changes are made in the collection: new directories made
//     (shallowest first) and new files renamed into place, then files removed
//     (moved into the journal directory where there are no second names) and
//     directories removed deepest first, then what takes the place of a
//     removed entry; then everything is synced. A tune moved or replaced is
//     thus in the collection at every moment, in its old or its new place.
//
// A kept or new file of step 1 never has a record without having reached the
// device first, and nothing in the collection changes before its record has.
// A kept file without a record (a power loss between steps 1 and 2) is a
// second name or copy of a file still in place; dropUnrecorded removes it.
//
// Where a sync of the file system reaches everything (SyncReach), three
// syncs a group, however many items and files it holds. Elsewhere (FUSE
// drivers) each step stores what the next relies on by the POSIX contract:
// every file written in step 1 is synced at the step's end, once all of them
// are written (SyncPlan::kGathered), and every directory whose entries a
// step changes is synced once at its end (but for the new files' names in
// the journal directory, which step 3 syncs as it moves the files out);
// step 2 syncs the journal file. The syncs of a group are thus bounded by its files
// and directories.
class GroupCommit {
 public:
  // base: the collection's disk, which the changes go to; own: writes the
  // journal directory (a cache in base need not hear of it). mainDir: the
  // main directory's absolute path, as the overlay's paths begin. All must
  // outlive the object.
  GroupCommit(Disk& base, Disk& own, JournalFile& journal, std::string mainDir);

  // What failed in a commit: the path of the change it was for, as the
  // overlay names it, and the status of the call that failed, which names
  // the file that failed (a kept or staged file, the journal, the change).
  struct Failure {
    std::string path;
    FsStatus error;
  };

  // Makes every change of overlay in base, journaled as above, after
  // groupStart (the item record of the group's first item), and clears the
  // overlay; written (the error file) is stored in step 1 with the group's
  // files. False, with failure, when a step failed: the run must then stop;
  // what the journal holds takes back whatever of the group was made.
  [[nodiscard]] bool commit(OverlayDisk& overlay, const JournalRecord& groupStart, Failure& failure,
              const WrittenFile& written = {});

 private:
  struct Step;
  [[nodiscard]] bool prepare(std::vector<Step>& steps, const WrittenFile& written, Failure& failure);
  [[nodiscard]] bool gather(std::vector<Step>& steps, const WrittenFile& written, Failure& failure);
  void giveUp();
  [[nodiscard]] bool apply(const std::vector<Step>& steps, Failure& failure);
  [[nodiscard]] bool applyAll(const std::vector<Step>& steps, Failure& failure);
  static void markLate(std::vector<Step>& steps, bool foldsCase);
  [[nodiscard]] bool keep(Step& step, Failure& failure);
  [[nodiscard]] bool stage(Step& step, std::uint64_t number, Failure& failure);
  [[nodiscard]] bool syncAll(Failure& failure);
  [[nodiscard]] bool store(SyncPlan& plan, Failure& failure);
  void noteApplied(const Step& step);
  FsStatus makeSubdirectory(const std::string& directory);
  std::string journalPath(const std::string& path);

  Disk& base_;
  Disk& own_;
  JournalFile& journal_;
  std::string mainDir_;
  bool foldsCase_;
  KeptVersion keeper_;
  SyncPlan prepared_;  // step 1's files and directories
  SyncPlan applied_;   // the directories step 3 changes
  std::set<std::string> subdirectories_;  // of the journal directory, known to be there
};

// Removes from the journal directory what no record names: kept files
// numbered from nextKept on and new files not yet placed, left by a power
// loss or an interruption before their records were written. Each is a second
// name or copy of a file in place, or contents that never took a place.
// Kept files are looked for in the subdirectories and, left by the previous
// release, directly in the journal directory. Returns the first failure: one
// left would stand in the way of a file kept under its number later.
FsStatus dropUnrecorded(Disk& disk, const JournalPlace& place, std::uint64_t nextKept);

}  // namespace zoma

#endif  // ZOMA_JOURNAL_GROUP_COMMIT_H_

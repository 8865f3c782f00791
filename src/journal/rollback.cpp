#include "journal/rollback.h"

#include "fs/sync_plan.h"
#include "journal/file_hash.h"
#include "journal/journal_file.h"
#include "journal/kept_version.h"
#include "journal/lost_write.h"
#include "journal/set_aside.h"

namespace zoma {
namespace {

// Beside a file being put back on a FUSE drive: its old version, copied.
constexpr const char kRestoringSuffix[] = ".zoma-restoring";

// True when the regular file path holds what the user made after the change
// of record: neither what the change left there nor the kept version kept
// (the change never happened), which the journal may not describe, nor what
// a power loss leaves of a write that never reached the device.
bool changedSince(Disk& disk, const std::string& path, const JournalRecord& record, const std::string& kept) {
  if (record.left.kind == LeftBehind::kUnknown) return false;
  if (holds(disk, path.c_str(), record.left)) return false;
  if (!kept.empty() && holds(disk, path.c_str(), contentsOf(disk, kept.c_str()))) return false;
  return !damagedByLostWrite(disk, path.c_str(), record.left);
}

// Takes back one change.
class TakeBack {
 public:
  TakeBack(Disk& disk, const std::string& base, std::vector<Leftover>* leftovers, SyncPlan& plan)
      : disk_(disk), base_(base), leftovers_(leftovers), plan_(plan) {
    foldsCase_ = careful() && foldsCase(disk, base.empty() ? std::string(".") : base.substr(0, base.size() - 1));
  }

  // kNone when the change is taken back (or never happened).
  FsStatus operator()(const JournalRecord& record) {
    std::string path = base_ + record.path;
    // Whatever is taken back changes the entries of path's directory (a
    // file set aside stays in it).
    plan_.noteEntryOf(path);
    // What is there is looked at under the name it has now; the change is
    // taken back under the journal's.
    std::string seen = spelledAsStored(disk_, path, foldsCase_);
    EntryStatus now = disk_.status(seen.c_str(), false);
    switch (record.type) {
      case JournalRecord::kAbsent:
        if (now.kind == EntryKind::kMissing || now.kind == EntryKind::kDirectory) return {};
        if (careful() && now.kind == EntryKind::kRegular && changedSince(disk_, seen, record, std::string()))
          return putAside(record, seen);
        return disk_.removeFile(path.c_str());
      case JournalRecord::kKeep: {
        FsStatus dropped = dropRestoring(path);
        return dropped != FsError::kNone ? dropped : putBack(record, path, seen, now);
      }
      case JournalRecord::kMkdir: {
        // Left in place when something else was put into it meanwhile.
        if (now.kind != EntryKind::kDirectory) return {};
        FsStatus error = disk_.removeDirectory(path.c_str());
        if (error == FsError::kNone || !careful() || error != FsError::kNotEmpty) return error;
        leftovers_->push_back({Leftover::kDirectoryKept, record.type, record.path, std::string(), error});
        return {};
      }
      case JournalRecord::kRmdir:
        if (now.kind == EntryKind::kDirectory) return {};
        if (careful() && now.kind == EntryKind::kRegular) {
          // An empty file holds nothing of anyone's: it goes without a copy.
          FsStatus error = damagedByLostWrite(disk_, seen.c_str(), record.left) ? disk_.removeFile(seen.c_str())
                                                                               : putAside(record, seen);
          if (error != FsError::kNone) return error;
        }
        return disk_.makeDirectory(path.c_str());
      default:
        return {};
    }
  }

 private:
  bool careful() const { return leftovers_ != nullptr; }

  FsStatus putBack(const JournalRecord& record, const std::string& path, const std::string& seen,
                  const EntryStatus& now) {
    std::string kept = findKept(disk_, JournalPlace(base_), record.numbers[0]);
    EntryStatus keptStatus = disk_.status(kept.c_str(), false);
    if (keptStatus.kind == EntryKind::kMissing) return {};
    // A second name of the file still in place (its change was never made):
    // a rename between two names of one file does nothing, so drop it.
    if (now.kind != EntryKind::kMissing && now.inode != 0 && now.inode == keptStatus.inode &&
        now.device == keptStatus.device)
      return disk_.removeFile(kept.c_str());
    // The old version still in place, unchanged (the change was never made,
    // and the kept version is a copy): nothing to put back, and nothing to
    // write where the run may not write.
    if (now.kind == EntryKind::kRegular && holds(disk_, seen.c_str(), contentsOf(disk_, kept.c_str())))
      return disk_.removeFile(kept.c_str());
    // Something the user put there that is no file stays; the change is not taken back.
    if (careful() && now.kind != EntryKind::kMissing && now.kind != EntryKind::kRegular) return FsStatus(FsError::kExists, path);
    if (careful() && now.kind == EntryKind::kRegular && changedSince(disk_, seen, record, kept)) {
      FsStatus error = putAside(record, seen);
      if (error != FsError::kNone) return error;
    }
    return putInPlace(kept, path);
  }

  // Where one sync stores the whole file system, a rename from the journal
  // directory into the collection is made whole or not at all. A FUSE
  // driver may store the removal of the old name without the new one, and
  // lose the only old version: there it is copied beside its place, stored,
  // and renamed over it; the kept file stays until the journal goes.
  FsStatus putInPlace(const std::string& kept, const std::string& path) {
    if (!plan_.eachFile()) {
      plan_.noteEntryOf(kept);
      return disk_.rename(kept.c_str(), path.c_str());
    }
    std::string copy = path + kRestoringSuffix;
    FsStatus error = keepCopy(disk_, disk_, kept.c_str(), copy, plan_);
    return error != FsError::kNone ? error : disk_.rename(copy.c_str(), path.c_str());
  }

  // A copy that a power loss left beside its place goes before the kept
  // file is put back again.
  FsStatus dropRestoring(const std::string& path) {
    if (!plan_.eachFile()) return {};
    std::string copy = path + kRestoringSuffix;
    if (disk_.status(copy.c_str(), false).kind != EntryKind::kRegular) return {};
    return disk_.removeFile(copy.c_str());
  }

  FsStatus putAside(const JournalRecord& record, const std::string& path) {
    std::string savedAs;
    FsStatus error = setAside(disk_, path, savedAs);
    if (error == FsError::kNone) leftovers_->push_back({Leftover::kSetAside, record.type, record.path, savedAs, error});
    return error;
  }

  Disk& disk_;
  const std::string& base_;
  std::vector<Leftover>* leftovers_;
  SyncPlan& plan_;
  bool foldsCase_;
};

// Cuts the journal before the record at offset, once what was taken back is
// on the device (a cut that reached it before its change would lose the
// record of a change still made); the cut itself is stored before the next
// change where files are synced one by one. False when a sync failed.
bool cutJournal(Disk& disk, const std::string& journalFile, std::uint64_t offset, SyncPlan& plan) {
  std::string failed;
  if (plan.eachFile() && plan.store(failed) != FsError::kNone) return false;
  FsStatus cutError;
  std::unique_ptr<OutputFile> cut = disk.openToAppend(journalFile.c_str(), static_cast<FileSize>(offset), cutError);
  if (!cut) return true;
  bool stored = plan.storeData(*cut);
  return cut->finish() && stored;
}

}  // namespace

int rollBack(Disk& disk, const Journal& journal, std::size_t from, const std::string& base,
             const std::string& journalFile, std::vector<Leftover>* leftovers) {
  int failed = 0;
  std::string mainDir = base.empty() ? std::string(".") : base.substr(0, base.size() - 1);
  SyncPlan plan(disk, disk.syncReach(mainDir.c_str()), mainDir);
  TakeBack takeBack(disk, base, leftovers, plan);
  for (std::size_t i = journal.records.size(); i > from; --i) {
    const JournalRecord& record = journal.records[i - 1];
    FsStatus error = takeBack(record);
    if (error != FsError::kNone) {
      ++failed;
      if (leftovers != nullptr)
        leftovers->push_back({Leftover::kFailed, record.type, record.path, std::string(), error});
      continue;
    }
    // Only what was taken back leaves the journal; a failure keeps its record.
    // The begin record stays: the journal keeps saying which run it is about.
    if (journalFile.empty() || failed > 0 || i == 1) continue;
    if (!cutJournal(disk, journalFile, journal.offsets[i - 1], plan)) {
      ++failed;
      if (leftovers != nullptr) leftovers->push_back({Leftover::kFailed, record.type, record.path, std::string(), FsStatus(FsError::kIo, journalFile)});
    }
  }
  // What is taken back is on the device before anyone is told.
  std::string failedPath;
  FsStatus error = plan.store(failedPath);
  if (error != FsError::kNone) {
    ++failed;
    if (leftovers != nullptr) leftovers->push_back({Leftover::kFailed, JournalRecord::kAbsent, failedPath, std::string(), error});
  }
  return failed;
}

}  // namespace zoma

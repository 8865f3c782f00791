#include "journal/rollback.h"

#include "fs/disk.h"
#include "journal/journal_format.h"
#include "journal/journal_file.h"

namespace zoma {
namespace {

// Takes back one change; false when that failed.
bool takeBack(Disk& disk, const JournalRecord& record, const std::string& base) {
  std::string path = base + record.path;
  EntryKind kind = disk.status(path.c_str(), false).kind;
  switch (record.type) {
    case JournalRecord::kAbsent:
      return kind == EntryKind::kMissing || kind == EntryKind::kDirectory ||
             disk.removeFile(path.c_str()) == FsError::kNone;
    case JournalRecord::kKeep: {
      std::string kept = base + kJournalDirName + "/" + std::to_string(record.numbers[0]);
      EntryStatus keptStatus = disk.status(kept.c_str(), false);
      if (keptStatus.kind == EntryKind::kMissing) return true;
      // A second name of the file still in place (its change was never made):
      // a rename between two names of one file does nothing, so drop it.
      EntryStatus now = disk.status(path.c_str(), false);
      if (now.kind != EntryKind::kMissing && now.inode != 0 && now.inode == keptStatus.inode &&
          now.device == keptStatus.device)
        return disk.removeFile(kept.c_str()) == FsError::kNone;
      return disk.rename(kept.c_str(), path.c_str()) == FsError::kNone;
    }
    case JournalRecord::kMkdir:
      // Left in place when something else was put into it meanwhile.
      return kind != EntryKind::kDirectory || disk.removeDirectory(path.c_str()) == FsError::kNone;
    case JournalRecord::kRmdir:
      return kind == EntryKind::kDirectory || disk.makeDirectory(path.c_str()) == FsError::kNone;
    default:
      return true;
  }
}

}  // namespace

int rollBack(Disk& disk, const Journal& journal, std::size_t from, const std::string& base,
             const std::string& journalFile) {
  int failed = 0;
  for (std::size_t i = journal.records.size(); i > from; --i) {
    if (!takeBack(disk, journal.records[i - 1], base)) {
      ++failed;
      continue;
    }
    // Only what was taken back leaves the journal; a failure keeps its record.
    // The begin record stays: the journal keeps saying which run it is about.
    if (journalFile.empty() || failed > 0 || i == 1) continue;
    FsError error;
    std::unique_ptr<OutputFile> cut =
        disk.openToAppend(journalFile.c_str(), static_cast<off_t>(journal.offsets[i - 1]), error);
    if (cut) cut->finish();
  }
  return failed;
}

}  // namespace zoma

/*
 * Works out what an undo would do in three passes that share one object's maps and sets. The live
 * records are first grouped by path, then each path is judged against what the disk holds now, and
 * the directories found there are judged last. A path's oldest record tells what it goes back to,
 * its newest what the update left there. The file pass collects the paths that would go, and the
 * directory pass relies on that set to tell which directories empty.
 */
#include "journal/undo_survey.h"

#include <algorithm>
#include <map>
#include <set>

#include "fs/disk.h"
#include "journal/file_hash.h"
#include "journal/journal_file.h"
#include "journal/lost_write.h"
#include "journal/set_aside.h"

namespace zoma {
namespace {

// The records of one path that an undo would act on.
struct PathRecords {
  std::string path;  // as the journal first names it
  const JournalRecord* oldest = nullptr;
  const JournalRecord* newest = nullptr;
};

// Folds ASCII letters only: "Tune.SID" and "tune.sid" share a key, while other bytes stay as they
// are.
std::string keyOf(const std::string& path, bool foldsCase) {
  std::string key = path;
  if (foldsCase) {
    for (char& c : key) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

std::size_t depthOf(const std::string& path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

class Survey {
 public:
  Survey(Disk& disk, const std::string& base, bool foldsCase) : disk_(disk), base_(base), foldsCase_(foldsCase) {}

  UndoSurvey run(const Journal& journal) {
    gather(journal);
    // Pointers into paths_ stay valid here: gather() has already made each key, and a std::map
    // does not move its entries.
    std::vector<const PathRecords*> directories;
    for (const std::string& key : order_) judge(key, paths_[key], directories);
    // Deepest first: a directory goes only when everything in it goes.
    std::stable_sort(directories.begin(), directories.end(), [](const PathRecords* a, const PathRecords* b) {
      return depthOf(a->path) > depthOf(b->path);
    });
    for (const PathRecords* directory : directories) judgeDirectory(*directory);
    return result_;
  }

 private:
  std::string keptPath(const JournalRecord& record) {
    return findKept(disk_, JournalPlace(base_), record.numbers[0]);
  }

  // A keep record counts while its kept file is there to put back.
  bool live(const JournalRecord& record) {
    if (record.type == JournalRecord::kKeep)
      return disk_.status(keptPath(record).c_str(), false).kind != EntryKind::kMissing;
    return record.type == JournalRecord::kAbsent || record.type == JournalRecord::kMkdir ||
           record.type == JournalRecord::kRmdir;
  }

  // The journal must hold at least one record and outlive the survey's run, as the entries point
  // into it.
  void gather(const Journal& journal) {
    // The error file is the run's own, made before the journal's first group
    // and removed by its finish: undo removes it, and says so by itself.
    const std::string& errors = journal.records.front().errors;
    for (const JournalRecord& record : journal.records) {
      if (!live(record) || record.path == errors) continue;
      std::string key = keyOf(record.path, foldsCase_);
      PathRecords& entry = paths_[key];
      if (entry.oldest == nullptr) {
        entry = {record.path, &record, &record};
        order_.push_back(key);
      }
      // Records come oldest first, so the last one seen wins. For absent and then keep on one
      // path, the file counts as removed, but its contents are compared with what the keep record
      // left.
      entry.newest = &record;
    }
  }

  // True when undo would put the user's version of path aside (rollback.cpp).
  bool changedSince(const JournalRecord& newest, const std::string& path, EntryKind now) {
    if (now != EntryKind::kRegular) return false;
    if (newest.type == JournalRecord::kRmdir) return !damagedByLostWrite(disk_, path.c_str(), newest.left);
    if (newest.left.kind == LeftBehind::kUnknown || holds(disk_, path.c_str(), newest.left)) return false;
    // The old contents still in place mean that the change never happened, not that the user
    // edited the file.
    if (newest.type == JournalRecord::kKeep && holds(disk_, path.c_str(), contentsOf(disk_, keptPath(newest).c_str())))
      return false;
    return !damagedByLostWrite(disk_, path.c_str(), newest.left);
  }

  void judge(const std::string& key, const PathRecords& entry, std::vector<const PathRecords*>& directories) {
    std::string path = spelledAsStored(disk_, base_ + entry.path, foldsCase_);
    EntryKind now = disk_.status(path.c_str(), false).kind;
    bool changed = changedSince(*entry.newest, path, now);
    if (changed) {
      result_.changedSince.push_back(entry.path);
      std::string saved = savedNameFor(disk_, path);
      // An empty name is added too, so that savedAs and changedSince keep matching by index.
      result_.savedAs.push_back(saved.empty() ? saved : saved.substr(base_.size()));
    }
    switch (entry.oldest->type) {
      case JournalRecord::kKeep: result_.filesPutBack += now != EntryKind::kDirectory; break;
      case JournalRecord::kRmdir: result_.directoriesMadeAgain += now != EntryKind::kDirectory; break;
      default:
        if (now == EntryKind::kDirectory) {
          directories.push_back(&entry);
        } else if (now == EntryKind::kRegular && !changed) {
          ++result_.filesRemoved;
          // A changed file stays out of goes_: it is renamed within its directory, which therefore
          // does not empty.
          goes_.insert(key);
        }
        break;
    }
  }

  void judgeDirectory(const PathRecords& entry) {
    NameCollector names;
    disk_.listDirectory((base_ + entry.path).c_str(), names);
    bool empties = true;
    for (const std::string& name : names.names)
      empties = empties && goes_.count(keyOf(entry.path + "/" + name, foldsCase_)) > 0;
    if (!empties) {
      result_.directoriesKept.push_back(entry.path);
      return;
    }
    ++result_.directoriesRemoved;
    // Lets the parent see this directory as gone: "a/b" is judged before "a", whose listing then
    // finds "a/b" in goes_.
    goes_.insert(keyOf(entry.path, foldsCase_));
  }

  Disk& disk_;
  const std::string& base_;
  bool foldsCase_;
  std::map<std::string, PathRecords> paths_;
  std::vector<std::string> order_;
  std::set<std::string> goes_;
  UndoSurvey result_;
};

}  // namespace

UndoSurvey surveyUndo(Disk& disk, const Journal& journal, const std::string& base, bool foldsCase) {
  return Survey(disk, base, foldsCase).run(journal);
}

}  // namespace zoma

#include "journal/group_commit.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/path/ascii.h"
#include "fs/path/path_text.h"
#include "fs/path/zoma_path.h"

namespace zoma {
namespace {

constexpr Permissions kPrivateMode = 0600;

std::string folded(std::string path) {
  for (char& c : path) c = foldAsciiCase(c);
  return path;
}

// The bits a staged file is made with: its owner may always write it, and
// otherwise it has the bits it is to have, so that giving it them (below)
// mostly changes nothing.
Permissions stagedMode(const EntryStatus& status) { return kPrivateMode | (status.permissions & 0777); }

// Tells a disk that the calls made while it lives are one batch of the
// tool's own changes (Disk::beginOwnChanges).
class OwnChanges {
 public:
  explicit OwnChanges(Disk& disk) : disk_(disk) { disk_.beginOwnChanges(); }
  ~OwnChanges() { disk_.endOwnChanges(); }
  OwnChanges(const OwnChanges&) = delete;
  OwnChanges& operator=(const OwnChanges&) = delete;

 private:
  Disk& disk_;
};

std::size_t depthOf(const std::string& path) { return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')); }

}  // namespace

// One change to make in the collection, in the order they are made.
struct GroupCommit::Step {
  enum Kind { kRemoveFile, kRemoveDirectory, kMakeDirectory, kWriteFile };
  Kind kind;
  std::string path;  // as base reaches it
  std::string name;  // as the journal names it
  EntryKind before = EntryKind::kMissing;  // what path holds before the step
  const OverlayDisk::Change* change = nullptr;  // kWriteFile: what to write
  std::uint64_t kept = 0;    // the old file's number in the journal directory
  std::uint64_t staged = 0;  // kWriteFile: the new file's
  bool moveToKeep = false;   // kRemoveFile without a second name: moved away
  LeftBehind left = {};      // what the step leaves at path (files only)
  // Made only after the removals: in the place of an entry the group removes
  // (or of one that folds to the same name).
  bool late = false;
  std::uint64_t order = 0;  // when the run made the change (OverlayDisk::Change::order)

  // New directories and files come first, so that a tune moved or replaced is
  // in the collection at every moment, in its old or its new place; then the
  // removals; then what takes the place of something removed.
  int phase() const {
    switch (kind) {
      case kMakeDirectory: return late ? 4 : 0;
      case kWriteFile: return late ? 5 : 1;
      case kRemoveFile: return 2;
      default: return 3;
    }
  }

  bool operator<(const Step& other) const {
    if (phase() != other.phase()) return phase() < other.phase();
    // Directories are removed deepest first and made shallowest first.
    if (kind == kRemoveDirectory && depthOf(path) != depthOf(other.path)) return depthOf(path) > depthOf(other.path);
    if (kind == kMakeDirectory && depthOf(path) != depthOf(other.path)) return depthOf(path) < depthOf(other.path);
    // Otherwise in the order the run made them, as a run made change by
    // change would: where a file system lists entries in the order they took
    // their names, later lookups then meet them in the same order.
    if (order != other.order) return order < other.order;
    return path < other.path;
  }
};

// Marks the directories and files made where, or below where, the group
// removes an entry: they must wait for the removal.
void GroupCommit::markLate(std::vector<Step>& steps, bool foldsCase) {
  // Where names fold, another spelling is the same entry. Where they do not,
  // it is another entry, and a file made under it must not wait: a tune
  // replaced by one spelled in other case would be in neither place between
  // the removal and the making.
  auto spelling = [foldsCase](const std::string& path) { return foldsCase ? folded(path) : path; };
  std::set<std::string> removals;
  for (const Step& step : steps) {
    if (step.kind == Step::kRemoveFile || step.kind == Step::kRemoveDirectory) removals.insert(spelling(step.path));
  }
  if (removals.empty()) return;
  for (Step& step : steps) {
    if (step.kind != Step::kMakeDirectory && step.kind != Step::kWriteFile) continue;
    std::string path = spelling(step.path);
    for (std::size_t end = path.size(); end != std::string::npos && !step.late; end = path.rfind('/', end - 1)) {
      step.late = removals.count(path.substr(0, end)) > 0;
      if (end == 0) break;
    }
  }
}

GroupCommit::GroupCommit(Disk& base, Disk& own, JournalFile& journal, std::string mainDir)
    : base_(base),
      own_(own),
      journal_(journal),
      mainDir_(std::move(mainDir)),
      keeper_(base, own),
      prepared_(own, base.syncReach(mainDir_.c_str()), mainDir_, SyncPlan::kGathered),
      applied_(own, prepared_.reach(), mainDir_) {
  foldsCase_ = foldsCase(base_, mainDir_);
}

std::string GroupCommit::journalPath(const std::string& path) {
  return journalPathOf(base_, mainDir_, foldsCase_, path);
}

bool GroupCommit::commit(OverlayDisk& overlay, const JournalRecord& groupStart, Failure& failure,
                         const WrittenFile& written) {
  std::vector<OverlayDisk::Change> changes = overlay.changes();
  std::vector<EntryKind> before(changes.size());
  // An entry that one change removes and another finds under another
  // spelling (a file system that folds case) is gone when the other is made.
  // Told by the names: a FUSE driver numbers each spelling's inode apart.
  std::map<std::string, std::string> removed;  // folded path -> path
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // What the overlay saw when the run made the change, as a change made at
    // once would have met it; otherwise asked now. A new entry's path ends in
    // the name as the script spelt it: where names fold case through FUSE,
    // the kernel can still find a spelling whose entry an earlier group
    // removed under another.
    before[i] = changes[i].baseKindKnown ? changes[i].baseKind
                                         : statusBeforeNaming(base_, changes[i].path.c_str(), foldsCase_).kind;
    if (changes[i].kind == EntryKind::kMissing && before[i] != EntryKind::kMissing)
      removed[folded(changes[i].path)] = changes[i].path;
  }
  std::vector<Step> steps;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const OverlayDisk::Change& change = changes[i];
    EntryKind was = before[i];
    auto alias = removed.find(folded(change.path));
    bool aliased = foldsCase_ && was != EntryKind::kMissing && alias != removed.end() && alias->second != change.path;
    if (aliased) was = EntryKind::kMissing;
    std::string name = journalPath(change.path);
    if (name.empty() || (was == change.kind && was != EntryKind::kRegular)) continue;
    std::size_t first = steps.size();
    if (was == EntryKind::kDirectory) steps.push_back({Step::kRemoveDirectory, change.path, name, was});
    else if (was != EntryKind::kMissing && change.kind != EntryKind::kRegular)
      steps.push_back({Step::kRemoveFile, change.path, name, was});
    if (change.kind == EntryKind::kDirectory)
      steps.push_back({Step::kMakeDirectory, change.path, name, EntryKind::kMissing});
    if (change.kind == EntryKind::kRegular) {
      EntryKind replaced = was == EntryKind::kDirectory ? EntryKind::kMissing : was;
      steps.push_back({Step::kWriteFile, change.path, name, replaced, &changes[i]});
      steps.back().late = aliased;
    }
    for (std::size_t made = first; made < steps.size(); ++made) steps[made].order = change.order;
  }
  markLate(steps, foldsCase_);
  std::sort(steps.begin(), steps.end());
  // Nothing to make (items that failed, a file made and removed again): the
  // group's start alone is recorded, so that a resumed run starts there,
  // once the error file it names is stored.
  bool done = prepare(steps, written, failure);
  if (done) {
    journal_.add(groupStart);
    for (const Step& step : steps) {
      JournalRecord record;
      record.path = step.name;
      record.numbers[0] = step.kept;
      record.left = step.left;
      record.type = step.kept != 0                         ? JournalRecord::kKeep
                    : step.kind == Step::kRemoveDirectory ? JournalRecord::kRmdir
                    : step.kind == Step::kMakeDirectory   ? JournalRecord::kMkdir
                                                          : JournalRecord::kAbsent;
      journal_.add(record);
    }
    // Where syncs reach the whole file system the journal goes with one;
    // elsewhere the journal file is synced itself (its entry is on the device
    // since its start).
    bool stored = prepared_.eachFile() ? journal_.sync() : journal_.write();
    if (!stored) failure = {journal_.place().file(), journal_.error()};
    done = stored && (prepared_.eachFile() || syncAll(failure)) && (steps.empty() || apply(steps, failure));
  }
  overlay.clear();
  return done;
}

// Makes a subdirectory of the journal directory where it is not known to
// be there yet; it reaches the device with the step's other entries.
FsStatus GroupCommit::makeSubdirectory(const std::string& directory) {
  if (subdirectories_.count(directory) > 0) return {};
  FsStatus error = own_.makeDirectory(directory.c_str());
  if (error == FsError::kExists && own_.isListable(directory.c_str())) error = FsStatus();
  if (error != FsError::kNone) return error;
  subdirectories_.insert(directory);
  prepared_.noteEntryOf(directory);
  return {};
}

bool GroupCommit::keep(Step& step, Failure& failure) {
  step.kept = journal_.takeKeptNumber();
  std::string kept = journal_.place().kept(step.kept);
  KeptVersion::How how = KeptVersion::kLinked;
  FsStatus error = makeSubdirectory(journal_.place().keptDirectory(step.kept));
  if (error == FsError::kNone)
    error = keeper_.keep(step.path.c_str(), kept, step.kind == Step::kRemoveFile, prepared_, how);
  // A removed file moves into the journal directory in step 3: that is its removal.
  step.moveToKeep = how == KeptVersion::kToMove;
  if (error == FsError::kNone) return true;
  failure = {step.path, error};
  return false;
}

bool GroupCommit::stage(Step& step, std::uint64_t number, Failure& failure) {
  step.staged = number;
  std::string staged = journal_.place().staged(number);
  const OverlayDisk::Change& change = *step.change;
  FsStatus error = makeSubdirectory(journal_.place().stagedDirectory(number));
  std::unique_ptr<OutputFile> out =
      error == FsError::kNone ? own_.createFile(staged.c_str(), stagedMode(change.status), false, error) : nullptr;
  if (out) {
    out->takeOwnerAndMode(change.status);
    if (change.basePath.empty()) {
      if (!out->write(change.bytes->data(), change.bytes->size())) error = out->error();
      step.left = {LeftBehind::kFile, change.bytes->size(), fnv64(*change.bytes)};
    } else {
      std::unique_ptr<InputFile> in = base_.openInput(change.basePath.c_str(), error);
      if (!in || !copyContents(*in, *out, &step.left))
        error = !in ? error : !out->error().ok() ? out->error() : FsStatus(FsError::kIo, change.basePath);
    }
    if (error == FsError::kNone && !prepared_.storeFile(*out, staged, step.path)) error = out->error();
    if (!out->finish() && error == FsError::kNone) error = out->error();
    // Its name in the journal directory is not synced here: nothing relies
    // on it before step 3 moves the file into place, which syncs the
    // directory it leaves with the one it enters. A power loss before then
    // leaves the file there or nowhere, and either way unrecorded.
  }
  if (out && error == FsError::kNone) return true;
  failure = {step.path, error};
  return false;
}

// Notes the directories whose entries step 3 changes with step: where the
// entry goes or comes, and the journal's subdirectory a file leaves or enters.
void GroupCommit::noteApplied(const Step& step) {
  applied_.noteEntryOf(step.path);
  if (step.kind == Step::kWriteFile) applied_.noteEntryOf(journal_.place().staged(step.staged));
  if (step.moveToKeep) applied_.noteEntryOf(journal_.place().kept(step.kept));
}

bool GroupCommit::prepare(std::vector<Step>& steps, const WrittenFile& written, Failure& failure) {
  // Where nothing else is written, the whole file system need not be synced
  // for the error file: step 2's sync stores it with the journal.
  bool stored = gather(steps, written, failure) &&
                ((steps.empty() && !prepared_.eachFile()) || store(prepared_, failure));
  if (!stored) giveUp();
  return stored;
}

// A group given up in step 1: the next group must not sync this one's
// files, which the run drops, nor its error file, which the run may open
// again (the next group names it anew). The journal's subdirectories this
// group made may not be on the device, so they are no longer known to be
// there: whoever needs one next makes it again, finds it, and stores its
// entry with its own step.
void GroupCommit::giveUp() {
  prepared_.forget();
  applied_.forget();
  subdirectories_.clear();
}

bool GroupCommit::gather(std::vector<Step>& steps, const WrittenFile& written, Failure& failure) {
  if (!prepared_.storeWritten(written)) {
    failure = {written.path, written.file->error()};
    return false;
  }
  std::uint64_t staged = 0;
  for (Step& step : steps) {
    bool replaces = step.kind == Step::kWriteFile && step.before != EntryKind::kMissing;
    if (step.kind == Step::kRemoveFile) step.left.kind = LeftBehind::kNothing;
    if ((step.kind == Step::kRemoveFile || replaces) && !keep(step, failure)) return false;
    if (step.kind == Step::kWriteFile && !stage(step, ++staged, failure)) return false;
    noteApplied(step);
  }
  if (written.writeHeld) written.writeHeld();
  return true;
}

bool GroupCommit::apply(const std::vector<Step>& steps, Failure& failure) {
  if (!applyAll(steps, failure)) return false;
  return store(applied_, failure);
}

// The changes of step 3, one batch for base: nothing of the collection is
// read between them.
bool GroupCommit::applyAll(const std::vector<Step>& steps, Failure& failure) {
  OwnChanges batch(base_);
  for (const Step& step : steps) {
    const char* path = step.path.c_str();
    FsStatus error;
    switch (step.kind) {
      case Step::kRemoveFile:
        error = step.moveToKeep ? base_.rename(path, journal_.place().kept(step.kept).c_str()) : base_.removeFile(path);
        break;
      case Step::kRemoveDirectory: error = base_.removeDirectory(path); break;
      case Step::kMakeDirectory: error = base_.makeDirectory(path); break;
      case Step::kWriteFile: error = base_.rename(journal_.place().staged(step.staged).c_str(), path); break;
    }
    if (error != FsError::kNone) {
      failure = {step.path, error};
      return false;
    }
  }
  return true;
}

bool GroupCommit::syncAll(Failure& failure) {
  FsStatus error = base_.syncFileSystem(mainDir_.c_str());
  if (error == FsError::kNone) return true;
  failure = {mainDir_, error};
  return false;
}

bool GroupCommit::store(SyncPlan& plan, Failure& failure) {
  std::string path;
  FsStatus error = plan.store(path);
  if (error == FsError::kNone) return true;
  failure = {path, error};
  return false;
}

namespace {

bool isNumber(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// The first failure of first and then, a file already gone counting as removed.
void noteFirst(FsStatus& first, FsStatus then) {
  if (first.ok() && then != FsError::kNotFound) first = std::move(then);
}

// Removes the kept files of dir numbered from nextKept on and, with
// everything, every other file but the subdirectories; the first failure.
FsStatus dropFiles(Disk& disk, const std::string& dir, std::uint64_t nextKept, bool everything) {
  NameCollector listing;
  if (!disk.listDirectory(dir.c_str(), listing)) return FsStatus(FsError::kIo, dir);
  FsStatus first;
  for (const std::string& name : listing.names) {
    std::string path = dir + "/" + name;
    if (everything || (isNumber(name) && std::strtoull(name.c_str(), nullptr, 10) >= nextKept))
      noteFirst(first, disk.removeFile(path.c_str()));
  }
  return first;
}

}  // namespace

FsStatus dropUnrecorded(Disk& disk, const JournalPlace& place, std::uint64_t nextKept) {
  NameCollector listing;
  if (!disk.listDirectory(place.directory().c_str(), listing)) return FsStatus(FsError::kIo, place.directory());
  FsStatus first;
  for (const std::string& name : listing.names) {
    std::string path = place.directory() + "/" + name;
    bool staged = name.rfind("new-", 0) == 0;
    if (staged || name.rfind("kept-", 0) == 0) {
      // A subdirectory; "new-N" of the previous release was a file.
      if (disk.isListable(path.c_str())) noteFirst(first, dropFiles(disk, path, nextKept, staged));
      else if (staged) noteFirst(first, disk.removeFile(path.c_str()));
      continue;
    }
    bool unrecorded = isNumber(name) ? std::strtoull(name.c_str(), nullptr, 10) >= nextKept
                                     : name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
    if (unrecorded) noteFirst(first, disk.removeFile(path.c_str()));
  }
  return first;
}

}  // namespace zoma

#include "journal/direct_disk.h"

#include <memory>
#include <utility>

#include "journal/file_hash.h"

namespace zoma {
namespace {

// A file the run writes change by change reaches the device whole when it is
// finished: the rename that gives it its place, and the record of what it
// holds, come only after.
class SyncedOutput : public OutputFile {
 public:
  explicit SyncedOutput(std::unique_ptr<OutputFile> inner) : inner_(std::move(inner)) {}
  bool write(const iovec* blocks, int count) override { return inner_->write(blocks, count); }
  void takeOwnerAndMode(const EntryStatus& like) override { inner_->takeOwnerAndMode(like); }
  bool sync() override { return inner_->sync(); }
  bool finish() override {
    bool synced = inner_->error() != FsError::kNone || inner_->sync();
    bool finished = inner_->finish();
    if (!synced && error_ == FsError::kNone) error_ = FsError::kIo;
    return synced && finished;
  }
  FsError error() const override { return inner_->error() != FsError::kNone ? inner_->error() : error_; }

 private:
  std::unique_ptr<OutputFile> inner_;
  FsError error_ = FsError::kNone;
};

}  // namespace

DirectDisk::DirectDisk(Disk& base, Disk& own, JournalFile& journal, std::string workingDirectory, std::string mainDir)
    : ForwardingDisk(base),
      own_(own),
      journal_(journal),
      workingDirectory_(std::move(workingDirectory)),
      mainDir_(std::move(mainDir)),
      keeper_(base, own),
      // The record of a change is stored by a sync of the journal file alone,
      // so what it relies on is stored file by file, whatever the drive.
      kept_(own, SyncReach::kEachFile, mainDir_),
      changes_(own, base.syncReach(mainDir_.c_str()), mainDir_) {
  foldsCase_ = foldsCase(base, mainDir_);
}

FsError DirectDisk::storeChanges(const WrittenFile& written, std::string& failedPath) {
  if (!changes_.storeWritten(written)) {
    failedPath = written.path;
    return written.file->error();
  }
  return changes_.store(failedPath);
}

std::string DirectDisk::journalPath(const char* path) {
  std::string absolute = *path == '/' ? std::string(path) : workingDirectory_ + "/" + path;
  // The run's paths hold ".." only as their first name, the main directory.
  if (absolute.compare(workingDirectory_.size(), 4, "/../") == 0)
    absolute = mainDir_ + absolute.substr(workingDirectory_.size() + 3);
  return journalPathOf(inner_, mainDir_, foldsCase_, absolute);
}

FsError DirectDisk::keep(const char* path, std::uint64_t number, bool move, bool* moved) {
  const JournalPlace& place = journal_.place();
  std::string directory = place.keptDirectory(number);
  FsError error = own_.makeDirectory(directory.c_str());
  if (error == FsError::kNone) kept_.noteEntryOf(directory);
  else if (error == FsError::kExists && own_.isListable(directory.c_str())) error = FsError::kNone;
  KeptVersion::How how = KeptVersion::kLinked;
  if (error == FsError::kNone) error = keeper_.keep(path, place.kept(number), move, kept_, how);
  if (error != FsError::kNone) return error;
  // Without second names a removed file moves into the journal directory,
  // after its record: that is its removal.
  if (how == KeptVersion::kToMove) *moved = true;
  std::string failed;
  return kept_.store(failed);
}

FsError DirectDisk::record(const char* path, JournalRecord::Type type, EntryKind before, const LeftBehind& left,
                           bool* moved) {
  std::string name = journalPath(path);
  if (name.empty()) return FsError::kNone;
  JournalRecord entry;
  entry.type = type;
  entry.path = name;
  entry.left = left;
  if (type == JournalRecord::kKeep && before != EntryKind::kMissing && before != EntryKind::kDirectory) {
    entry.numbers[0] = journal_.takeKeptNumber();
    FsError error = keep(path, entry.numbers[0], moved != nullptr, moved);
    if (error != FsError::kNone) return error;
  } else if (type == JournalRecord::kKeep) {
    entry.type = JournalRecord::kAbsent;
  }
  journal_.add(entry);
  return journal_.sync() ? FsError::kNone : journal_.error();
}

std::unique_ptr<OutputFile> DirectDisk::createFile(const char* path, mode_t mode, bool exclusive, FsError& error) {
  EntryKind before = inner_.status(path, false).kind;
  // An exclusive creation over an existing entry fails by itself.
  if (!exclusive || before == EntryKind::kMissing) {
    // What the file will hold is not known yet: the run creates its own
    // files under temporary names, which undo removes without comparing.
    error = record(path, JournalRecord::kKeep, before, LeftBehind());
    if (error != FsError::kNone) return nullptr;
  }
  std::unique_ptr<OutputFile> out = inner_.createFile(path, mode, exclusive, error);
  if (!out) return out;
  changes_.noteEntryOf(path);
  return std::make_unique<SyncedOutput>(std::move(out));
}

FsError DirectDisk::makeDirectory(const char* path) {
  if (inner_.status(path, false).kind == EntryKind::kMissing) {
    FsError error = record(path, JournalRecord::kMkdir, EntryKind::kMissing, LeftBehind());
    if (error != FsError::kNone) return error;
  }
  return noted(inner_.makeDirectory(path), path);
}

FsError DirectDisk::removeDirectory(const char* path) {
  if (inner_.status(path, false).kind == EntryKind::kDirectory) {
    FsError error = record(path, JournalRecord::kRmdir, EntryKind::kDirectory, LeftBehind());
    if (error != FsError::kNone) return error;
  }
  return noted(inner_.removeDirectory(path), path);
}

FsError DirectDisk::removeFile(const char* path) {
  EntryKind before = inner_.status(path, false).kind;
  if (before == EntryKind::kDirectory) return removeDirectory(path);
  if (before == EntryKind::kMissing) return inner_.removeFile(path);
  bool moved = false;
  FsError error = record(path, JournalRecord::kKeep, before, {LeftBehind::kNothing, 0, 0}, &moved);
  if (error != FsError::kNone) return error;
  if (!moved) return noted(inner_.removeFile(path), path);
  // The record just written took the last kept number.
  std::string kept = journal_.place().kept(journal_.nextKept() - 1);
  return noted(noted(inner_.rename(path, kept.c_str()), path), kept.c_str());
}

// Only the files the run itself created are renamed or linked (their own
// records take them back), complete by then; the name they take is recorded
// with what they hold, their data stored when they were finished
// (SyncedOutput). A name
// that is taken, for a call that then fails by itself, is not recorded.
FsError DirectDisk::rename(const char* from, const char* to) {
  EntryKind before = inner_.status(to, false).kind;
  FsError error = before == EntryKind::kDirectory
                      ? FsError::kNone
                      : record(to, JournalRecord::kKeep, before, contentsOf(inner_, from));
  return error != FsError::kNone ? error : noted(noted(inner_.rename(from, to), from), to);
}

FsError DirectDisk::renameNoReplace(const char* from, const char* to) {
  bool free = inner_.status(to, false).kind == EntryKind::kMissing;
  FsError error =
      free ? record(to, JournalRecord::kKeep, EntryKind::kMissing, contentsOf(inner_, from)) : FsError::kNone;
  return error != FsError::kNone ? error : noted(noted(inner_.renameNoReplace(from, to), from), to);
}

FsError DirectDisk::link(const char* from, const char* to) {
  bool free = inner_.status(to, false).kind == EntryKind::kMissing;
  FsError error =
      free ? record(to, JournalRecord::kKeep, EntryKind::kMissing, contentsOf(inner_, from)) : FsError::kNone;
  return error != FsError::kNone ? error : noted(inner_.link(from, to), to);
}

FsError DirectDisk::noted(FsError error, const char* path) {
  if (error == FsError::kNone) changes_.noteEntryOf(path);
  return error;
}

}  // namespace zoma

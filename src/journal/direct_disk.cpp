#include "journal/direct_disk.h"

#include <memory>
#include <utility>

#include "fs/path/zoma_path.h"
#include "journal/file_hash.h"

namespace zoma {
namespace {

// A file the run writes change by change reaches the device whole when it is
// finished: the rename that gives it its place, and the record of what it
// holds, come only after.
class SyncedOutput : public OutputFile {
 public:
  SyncedOutput(std::unique_ptr<OutputFile> inner, const char* path) : inner_(std::move(inner)), path_(path) {}
  bool write(const Block* blocks, int count) override { return inner_->write(blocks, count); }
  void takeOwnerAndMode(const EntryStatus& like) override { inner_->takeOwnerAndMode(like); }
  bool sync() override { return inner_->sync(); }
  bool finish() override {
    bool synced = !inner_->error().ok() || inner_->sync();
    bool finished = inner_->finish();
    if (!synced && error_.ok()) error_ = FsStatus(FsError::kIo, path_);
    return synced && finished;
  }
  FsStatus error() const override { return !inner_->error().ok() ? inner_->error() : error_; }

 private:
  std::unique_ptr<OutputFile> inner_;
  std::string path_;
  FsStatus error_;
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

FsStatus DirectDisk::storeChanges(const WrittenFile& written, std::string& failedPath) {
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
  return journalPathOf(inner(), mainDir_, foldsCase_, absolute);
}

FsStatus DirectDisk::keep(const char* path, std::uint64_t number, bool move, bool* moved) {
  const JournalPlace& place = journal_.place();
  std::string directory = place.keptDirectory(number);
  // One found there already may have been made by a group given up before
  // its entry was stored: its entry is stored with this change either way.
  FsStatus error = own_.makeDirectory(directory.c_str());
  if (error == FsError::kExists && own_.isListable(directory.c_str())) error = FsStatus();
  if (error == FsError::kNone) kept_.noteEntryOf(directory);
  KeptVersion::How how = KeptVersion::kLinked;
  if (error == FsError::kNone) error = keeper_.keep(path, place.kept(number), move, kept_, how);
  if (error != FsError::kNone) return error;
  // Without second names a removed file moves into the journal directory,
  // after its record: that is its removal.
  if (how == KeptVersion::kToMove) *moved = true;
  std::string failed;
  return kept_.store(failed);
}

FsStatus DirectDisk::record(const char* path, JournalRecord::Type type, EntryKind before, const LeftBehind& left,
                           bool* moved) {
  std::string name = journalPath(path);
  if (name.empty()) return {};
  JournalRecord entry;
  entry.type = type;
  entry.path = name;
  entry.left = left;
  if (type == JournalRecord::kKeep && before != EntryKind::kMissing && before != EntryKind::kDirectory) {
    entry.numbers[0] = journal_.takeKeptNumber();
    FsStatus error = keep(path, entry.numbers[0], moved != nullptr, moved);
    if (error != FsError::kNone) return error;
  } else if (type == JournalRecord::kKeep) {
    entry.type = JournalRecord::kAbsent;
  }
  journal_.add(entry);
  return journal_.sync() ? FsStatus() : journal_.error();
}

std::unique_ptr<OutputFile> DirectDisk::createFile(const char* path, Permissions mode, bool exclusive, FsStatus& error) {
  EntryKind before = statusBeforeNaming(inner(), path, foldsCase_).kind;
  // An exclusive creation over an existing entry fails by itself.
  if (!exclusive || before == EntryKind::kMissing) {
    // What the file will hold is not known yet: the run creates its own
    // files under temporary names, which undo removes without comparing.
    error = record(path, JournalRecord::kKeep, before, LeftBehind());
    if (error != FsError::kNone) return nullptr;
  }
  std::unique_ptr<OutputFile> out = inner().createFile(path, mode, exclusive, error);
  if (!out) return out;
  changes_.noteEntryOf(path);
  return std::make_unique<SyncedOutput>(std::move(out), path);
}

FsStatus DirectDisk::makeDirectory(const char* path) {
  if (statusOfWrittenName(inner(), path).kind == EntryKind::kMissing) {
    FsStatus error = record(path, JournalRecord::kMkdir, EntryKind::kMissing, LeftBehind());
    if (error != FsError::kNone) return error;
  }
  return noted(inner().makeDirectory(path), path);
}

FsStatus DirectDisk::removeDirectory(const char* path) {
  if (inner().status(path, false).kind == EntryKind::kDirectory) {
    FsStatus error = record(path, JournalRecord::kRmdir, EntryKind::kDirectory, LeftBehind());
    if (error != FsError::kNone) return error;
  }
  return noted(inner().removeDirectory(path), path);
}

FsStatus DirectDisk::removeFile(const char* path) {
  EntryKind before = inner().status(path, false).kind;
  if (before == EntryKind::kDirectory) return removeDirectory(path);
  if (before == EntryKind::kMissing) return inner().removeFile(path);
  bool moved = false;
  FsStatus error = record(path, JournalRecord::kKeep, before, {LeftBehind::kNothing, 0, 0}, &moved);
  if (error != FsError::kNone) return error;
  if (!moved) return noted(inner().removeFile(path), path);
  // The record just written took the last kept number.
  std::string kept = journal_.place().kept(journal_.nextKept() - 1);
  return noted(noted(inner().rename(path, kept.c_str()), path), kept.c_str());
}

// Only the files the run itself created are renamed or linked (their own
// records take them back), complete by then; the name they take is recorded
// with what they hold, their data stored when they were finished
// (SyncedOutput). A name
// that is taken, for a call that then fails by itself, is not recorded.
FsStatus DirectDisk::rename(const char* from, const char* to) {
  EntryKind before = statusBeforeNaming(inner(), to, foldsCase_).kind;
  FsStatus error = before == EntryKind::kDirectory
                      ? FsStatus()
                      : record(to, JournalRecord::kKeep, before, contentsOf(inner(), from));
  return error != FsError::kNone ? error : noted(noted(inner().rename(from, to), from), to);
}

FsStatus DirectDisk::renameNoReplace(const char* from, const char* to) {
  bool free = statusOfWrittenName(inner(), to).kind == EntryKind::kMissing;
  FsStatus error =
      free ? record(to, JournalRecord::kKeep, EntryKind::kMissing, contentsOf(inner(), from)) : FsStatus();
  return error != FsError::kNone ? error : noted(noted(inner().renameNoReplace(from, to), from), to);
}

FsStatus DirectDisk::link(const char* from, const char* to) {
  bool free = statusOfWrittenName(inner(), to).kind == EntryKind::kMissing;
  FsStatus error =
      free ? record(to, JournalRecord::kKeep, EntryKind::kMissing, contentsOf(inner(), from)) : FsStatus();
  return error != FsError::kNone ? error : noted(inner().link(from, to), to);
}

FsStatus DirectDisk::noted(FsStatus error, const char* path) {
  if (error == FsError::kNone) changes_.noteEntryOf(path);
  return error;
}

}  // namespace zoma

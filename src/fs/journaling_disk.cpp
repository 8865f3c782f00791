#include "fs/journaling_disk.h"

#include <cstring>
#include <string>
#include <vector>

#include "fs/publish.h"
#include "fs/zoma_path.h"

namespace zoma {
namespace {

constexpr mode_t kJournalFileMode = 0644;
constexpr char kUp[] = "../";
// The journal reaches the device at least this often. A sync costs a few
// milliseconds on a disk, so syncing before every change would multiply the
// run's time; interrupting the tool loses nothing written, only a power loss
// or a system crash can take back the records of the last second.
constexpr auto kSyncInterval = std::chrono::seconds(1);
constexpr std::size_t kMostPendingBytes = 16384;

// Finds the stored spelling of a name in a listing.
class SpellingFinder : public EntryVisitor {
 public:
  explicit SpellingFinder(const char* name) : name_(name) {}
  bool visit(const char* name) override {
    if (!equalsIgnoringCase(name, name_)) return true;
    stored = name;
    return false;
  }
  std::string stored;

 private:
  const char* name_;
};

// True when the journal directory is found under another spelling.
bool foldsCase(Disk& disk, const std::string& journalDir) {
  std::string other = journalDir;
  for (char& c : other) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return disk.status(other.c_str(), false).kind == EntryKind::kDirectory;
}

}  // namespace

JournalingDisk::JournalingDisk(Disk& base, std::string workDir, Disk* own)
    : ForwardingDisk(base),
      own_(own != nullptr ? *own : base),
      workDir_(std::move(workDir)),
      journalDir_(std::string(kUp) + kJournalDirName) {}

std::string JournalingDisk::journalPath(const char* path) const {
  std::string text = path;
  std::string relative = text.rfind(kUp, 0) == 0                  ? text.substr(3)
                         : text.find('/') == std::string::npos ? workDir_ + "/" + text
                                                                  : std::string();
  // The journal's own files are never journaled.
  if (relative.rfind(kJournalDirName, 0) == 0) return std::string();
  return isSafeJournalPath(relative) ? relative : std::string();
}

std::string JournalingDisk::keptPath(std::uint64_t number) const {
  return journalDir_ + "/" + std::to_string(number);
}

bool JournalingDisk::start(const JournalRecord& begin, FsError& error) {
  journal_.reset();
  pending_.clear();
  announced_ = {};
  if (!removeJournalDirectory(inner_, journalDir_)) {
    error = FsError::kDenied;
    return false;
  }
  error = inner_.makeDirectory(journalDir_.c_str());
  if (error != FsError::kNone) return false;
  journal_ = own_.createFile((journalDir_ + "/" + kJournalFileName).c_str(), kJournalFileMode, true, error);
  if (!journal_) return false;
  nextKept_ = 1;
  foldsCase_ = foldsCase(inner_, journalDir_);
  std::string line = encodeRecord(begin);
  if (!journal_->write(line.data(), line.size()) || !journal_->sync()) {
    error = journal_->error();
    journal_.reset();
    return false;
  }
  lastSync_ = std::chrono::steady_clock::now();
  return true;
}

bool JournalingDisk::resume(std::uint64_t keepBytes, std::uint64_t nextKept, FsError& error) {
  pending_.clear();
  announced_ = {};
  journal_ = own_.openToAppend((journalDir_ + "/" + kJournalFileName).c_str(), static_cast<off_t>(keepBytes), error);
  nextKept_ = nextKept;
  foldsCase_ = foldsCase(inner_, journalDir_);
  lastSync_ = std::chrono::steady_clock::now();
  return journal_ != nullptr;
}

bool JournalingDisk::write(JournalRecord::Type type, const std::string& path, std::uint64_t number) {
  append(type, path, number);
  return flush();
}

void JournalingDisk::append(JournalRecord::Type type, const std::string& path, std::uint64_t number) {
  JournalRecord record;
  record.type = type;
  record.path = path;
  record.numbers[0] = number;
  pending_ += encodeRecord(record);
}

bool JournalingDisk::flush() {
  if (pending_.empty()) return true;
  bool written = journal_->write(pending_.data(), pending_.size());
  pending_.clear();
  return written;
}

void JournalingDisk::item(int line, int keyword, std::uint64_t errorBytes, std::uint64_t errorCount) {
  if (!active()) return;
  JournalRecord record;
  record.type = JournalRecord::kItem;
  record.numbers[0] = static_cast<std::uint64_t>(line);
  record.numbers[1] = static_cast<std::uint64_t>(keyword);
  record.numbers[2] = errorBytes;
  record.numbers[3] = errorCount;
  pending_ += encodeRecord(record);
  // Items that change nothing wait no longer than the next sync, in little memory.
  if (pending_.size() >= kMostPendingBytes) flush();
  auto now = std::chrono::steady_clock::now();
  if (now - lastSync_ >= kSyncInterval) {
    flush();
    journal_->sync();
    lastSync_ = now;
  }
}

void JournalingDisk::finish(int status) {
  announced_ = {};
  if (!active()) return;
  write(JournalRecord::kFinish, std::string(), static_cast<std::uint64_t>(status));
  journal_->sync();
  journal_->finish();
  journal_.reset();
}

bool JournalingDisk::recordAbsent(const char* path) {
  return recordDirectory(JournalRecord::kAbsent, path, EntryKind::kMissing);
}

bool JournalingDisk::writeAbsent(const char* path) {
  std::string name = journalPath(path);
  return !active() || name.empty() || write(JournalRecord::kAbsent, name);
}

bool JournalingDisk::recordDirectory(JournalRecord::Type type, const char* path, EntryKind kindBefore) {
  std::string name = journalPath(path);
  if (!active() || name.empty() || inner_.status(path, false).kind != kindBefore) return true;
  return write(type, name);
}

FsError JournalingDisk::copyTo(const char* from, const std::string& to) {
  FsError error;
  std::unique_ptr<InputFile> in = own_.openInput(from, error);
  if (!in) return error;
  std::string temp = to + ".tmp";
  std::unique_ptr<OutputFile> out = own_.createFile(temp.c_str(), kJournalFileMode, false, error);
  if (!out) return error;
  out->takeOwnerAndMode(own_.status(from, true));
  char buffer[16384];
  for (off_t offset = 0;;) {
    ssize_t got = in->readAt(buffer, sizeof buffer, offset);
    if (got <= 0) {
      if (got < 0) error = FsError::kIo;
      break;
    }
    out->write(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  if (!out->finish() || error != FsError::kNone) {
    own_.removeFile(temp.c_str());
    return error != FsError::kNone ? error : out->error();
  }
  return own_.rename(temp.c_str(), to.c_str());
}

std::string JournalingDisk::storedJournalPath(const char* path) {
  std::string name = journalPath(path);
  const char* last = std::strrchr(path, '/');
  if (!foldsCase_ || name.empty() || last == nullptr) return name;
  SpellingFinder finder(last + 1);
  std::string parent(path, static_cast<std::size_t>(last - path));
  if (!inner_.listDirectory(parent.c_str(), finder) || finder.stored.empty()) return name;
  return name.substr(0, name.size() - std::strlen(last + 1)) + finder.stored;
}

FsError JournalingDisk::keep(const char* path, EntryKind kind, bool move, const char* alsoFree) {
  std::string name = storedJournalPath(path);
  if (!active() || name.empty() || kind == EntryKind::kMissing || kind == EntryKind::kDirectory)
    return FsError::kNone;
  std::uint64_t number = nextKept_++;
  std::string kept = keptPath(number);
  // The record comes first: a rollback that finds no kept file skips it, and
  // without a kept file the change below is never made.
  append(JournalRecord::kKeep, name, number);
  if (alsoFree != nullptr) append(JournalRecord::kAbsent, journalPath(alsoFree));
  if (!flush()) return FsError::kNoSpace;
  // A removal moves the file out of its directory, which base must hear of.
  if (move) return inner_.rename(path, kept.c_str());
  FsError error = own_.link(path, kept.c_str());
  return error == FsError::kNotSupported ? copyTo(path, kept) : error;
}

FsError JournalingDisk::replacing(const char* target, const char* temp, EntryKind targetKind) {
  announced_ = {};
  FsError error = inner_.replacing(target, temp, targetKind);
  if (error != FsError::kNone) return error;
  std::string name = journalPath(target), tempName = journalPath(temp);
  // Left to the calls themselves: what is not journaled, and a directory,
  // which no file replaces.
  if (!active() || name.empty() || tempName.empty() || targetKind == EntryKind::kDirectory)
    return FsError::kNone;
  if (targetKind == EntryKind::kMissing) {
    append(JournalRecord::kAbsent, name);
    if (!write(JournalRecord::kAbsent, tempName)) return FsError::kNoSpace;
  } else {
    // A kept file whose replacement then fails is the file still in place:
    // a rollback puts it back as it is.
    error = keep(target, targetKind, false, temp);
    if (error != FsError::kNone) return error;
  }
  announced_ = {target, temp, false};
  return FsError::kNone;
}

std::unique_ptr<OutputFile> JournalingDisk::createFile(const char* path, mode_t mode, bool exclusive,
                                                       FsError& error) {
  if (exclusive && !announced_.created && !announced_.target.empty() && announced_.temp == path) {
    std::unique_ptr<OutputFile> out = inner_.createFile(path, mode, exclusive, error);
    // A temporary name that turned out taken: the next one is recorded as usual.
    if (out) announced_.created = true;
    else announced_ = {};
    return out;
  }
  announced_ = {};
  // A temporary name is recorded without looking: if it is taken the creation
  // fails, and all a rollback removes then is a temporary file left behind.
  const char* last = std::strrchr(path, '/');
  bool temporary = isTempName(last != nullptr ? last + 1 : path);
  if (exclusive && !(temporary ? writeAbsent(path) : recordAbsent(path))) {
    error = FsError::kNoSpace;
    return nullptr;
  }
  return inner_.createFile(path, mode, exclusive, error);
}

FsError JournalingDisk::makeDirectory(const char* path) {
  announced_ = {};
  if (!recordDirectory(JournalRecord::kMkdir, path, EntryKind::kMissing)) return FsError::kNoSpace;
  return inner_.makeDirectory(path);
}

FsError JournalingDisk::removeDirectory(const char* path) {
  announced_ = {};
  if (!recordDirectory(JournalRecord::kRmdir, path, EntryKind::kDirectory)) return FsError::kNoSpace;
  return inner_.removeDirectory(path);
}

FsError JournalingDisk::removeFile(const char* path) {
  announced_ = {};
  EntryKind kind = inner_.status(path, false).kind;
  if (kind == EntryKind::kDirectory) return removeDirectory(path);
  if (!active() || journalPath(path).empty() || kind == EntryKind::kMissing) return inner_.removeFile(path);
  // The removed file moves into the journal directory: that is its removal.
  FsError error = keep(path, kind, true);
  // Another device (a mount point inside the collection): keep a copy instead.
  if (error == FsError::kIo || error == FsError::kNotSupported) {
    error = keep(path, kind, false);
    if (error == FsError::kNone) error = inner_.removeFile(path);
  }
  return error;
}

FsError JournalingDisk::rename(const char* from, const char* to) {
  bool announced = announced_.created && announced_.temp == from && announced_.target == to;
  announced_ = {};
  if (announced) return inner_.rename(from, to);
  EntryKind kind = inner_.status(to, false).kind;
  if (kind == EntryKind::kMissing) {
    if (!writeAbsent(to)) return FsError::kNoSpace;
  } else {
    FsError error = keep(to, kind, false);
    if (error != FsError::kNone) return error;
  }
  return inner_.rename(from, to);
}

FsError JournalingDisk::renameNoReplace(const char* from, const char* to) {
  announced_ = {};
  if (!recordAbsent(to)) return FsError::kNoSpace;
  return inner_.renameNoReplace(from, to);
}

FsError JournalingDisk::link(const char* from, const char* to) {
  announced_ = {};
  if (!recordAbsent(to)) return FsError::kNoSpace;
  return inner_.link(from, to);
}

bool removeJournalDirectory(Disk& disk, const std::string& dir) {
  if (disk.status(dir.c_str(), false).kind == EntryKind::kMissing) return true;
  NameCollector listing;
  if (!disk.listDirectory(dir.c_str(), listing)) return false;
  bool removed = true;
  for (const std::string& name : listing.names) {
    std::string path = dir + "/" + name;
    removed = disk.removeFile(path.c_str()) == FsError::kNone && removed;
  }
  return disk.removeDirectory(dir.c_str()) == FsError::kNone && removed;
}

bool journalNeverStarted(Disk& disk, const std::string& dir) {
  NameCollector listing;
  if (!disk.listDirectory(dir.c_str(), listing)) return false;
  for (const std::string& name : listing.names) {
    if (name != kJournalFileName) return false;
  }
  if (listing.names.empty()) return true;
  // A first record is a few hundred bytes; a file much larger is something else.
  constexpr off_t kLargestFirstRecord = 16384;
  std::string bytes;
  return readWholeFile(disk, (dir + "/" + kJournalFileName).c_str(), bytes, kLargestFirstRecord) &&
         bytes.find('\n') == std::string::npos;
}

}  // namespace zoma

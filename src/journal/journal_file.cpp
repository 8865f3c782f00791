#include "journal/journal_file.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "fs/path/path_text.h"
#include "fs/sync_plan.h"

namespace zoma {
namespace {

constexpr Permissions kJournalFileMode = 0644;

}  // namespace

bool JournalFile::start(const JournalRecord& first, FsStatus& error) {
  out_.reset();
  pending_.clear();
  error_ = FsStatus();
  error = removeJournalDirectory(disk_, place_.directory());
  if (error != FsError::kNone) return false;
  error = disk_.makeDirectory(place_.directory().c_str());
  if (error != FsError::kNone) return false;
  out_ = disk_.createFile(place_.file().c_str(), kJournalFileMode, true, error);
  if (!out_) return false;
  nextKept_ = 1;
  length_ = 0;
  add(first);
  // The new directory, its file and the first record reach the device
  // together: with one sync where it reaches the whole file system, else the
  // file, the directory and the main directory's entry for it one by one.
  error = write() ? storeStart() : error_;
  if (!error.ok()) {
    out_.reset();
    return false;
  }
  return true;
}

FsStatus JournalFile::storeStart() {
  std::string directory = place_.directory();
  if (disk_.syncReach(directory.c_str()) == SyncReach::kWholeFileSystem)
    return disk_.syncFileSystem(directory.c_str());
  if (!out_->sync()) return out_->error();
  FsStatus error = disk_.syncDirectory(directory.c_str());
  return error.ok() ? disk_.syncDirectory(directoryOf(directory).c_str()) : error;
}

bool JournalFile::resume(std::uint64_t keepBytes, FsStatus& error) {
  pending_.clear();
  // Still open with nothing to cut (a commit that failed before writing its
  // records): fusefat makes no file longer through a descriptor opened again.
  if (out_ && error_.ok() && length_ == keepBytes) {
    error = FsStatus();
    return true;
  }
  error_ = FsStatus();
  out_ = disk_.openToAppend(place_.file().c_str(), static_cast<FileSize>(keepBytes), error);
  length_ = keepBytes;
  return out_ != nullptr;
}

void JournalFile::add(const JournalRecord& record) { pending_ += encodeRecord(record); }

bool JournalFile::write() {
  if (pending_.empty()) return error_ == FsError::kNone;
  bool written = out_->write(pending_.data(), pending_.size());
  length_ += pending_.size();
  pending_.clear();
  if (!written && error_ == FsError::kNone) error_ = out_->error();
  return written;
}

bool JournalFile::sync() {
  if (!write()) return false;
  if (!out_->sync() && error_ == FsError::kNone) error_ = out_->error();
  return error_ == FsError::kNone;
}

FsStatus JournalFile::close(const JournalRecord& last) {
  if (!active()) return {};
  add(last);
  bool stored = sync();
  if (!out_->finish() && error_ == FsError::kNone) error_ = out_->error();
  out_.reset();
  return stored || !error_.ok() ? error_ : FsStatus(FsError::kIo, place_.file());
}

std::string spelledAsStored(Disk& disk, const std::string& path, bool mainFoldsCase) {
  if (!mainFoldsCase || path.find('/') == std::string::npos) return path;
  std::string parent(parentPart(path));
  PathText stored;
  if (!disk.findEntry(parent.c_str(), std::string(lastName(path)).c_str(), stored)) return path;
  return parent + "/" + stored.text();
}

std::string findKept(Disk& disk, const JournalPlace& place, std::uint64_t number) {
  std::string kept = place.kept(number);
  if (disk.status(kept.c_str(), false).kind != EntryKind::kMissing) return kept;
  std::string flat = place.flatKept(number);
  return disk.status(flat.c_str(), false).kind != EntryKind::kMissing ? flat : kept;
}

namespace {

// Removes every entry of dir, a directory's files one level down included
// (the journal's subdirectories hold files only); the first failure. The
// journal file itself goes last, so that whatever a power loss or a kill
// leaves in between still has the journal that says what it is.
FsStatus removeEntries(Disk& disk, const std::string& dir, bool descend) {
  NameCollector listing;
  if (!disk.listDirectory(dir.c_str(), listing)) return FsStatus(FsError::kIo, dir);
  std::stable_partition(listing.names.begin(), listing.names.end(),
                        [](const std::string& name) { return name != kJournalFileName; });
  FsStatus first;
  for (const std::string& name : listing.names) {
    std::string path = dir + "/" + name;
    FsStatus error;
    if (descend && disk.status(path.c_str(), false).kind == EntryKind::kDirectory) {
      error = removeEntries(disk, path, false);
      FsStatus gone = disk.removeDirectory(path.c_str());
      if (error == FsError::kNone) error = gone;
    } else {
      error = disk.removeFile(path.c_str());
    }
    if (first == FsError::kNone) first = error;
  }
  return first;
}

}  // namespace

FsStatus removeJournalDirectory(Disk& disk, const std::string& dir) {
  EntryStatus status = disk.status(dir.c_str(), false);
  if (status.kind == EntryKind::kMissing) return FsStatus(status.unknown() ? status.error : FsError::kNone, dir);
  if (!disk.isListable(dir.c_str())) return FsStatus(FsError::kIo, dir);
  FsStatus first = removeEntries(disk, dir, true);
  FsStatus error = disk.removeDirectory(dir.c_str());
  return first != FsError::kNone ? first : error;
}

bool leaveNoJournal(Disk& disk, const JournalPlace& place) {
  if (removeJournalDirectory(disk, place.directory()) == FsError::kNone) return true;
  FsStatus error;
  std::unique_ptr<OutputFile> mark =
      disk.createFile(place.withoutJournalMark().c_str(), kJournalFileMode, false, error);
  return mark != nullptr && mark->finish() && disk.syncDirectory(place.directory().c_str()) == FsError::kNone;
}

bool ranWithoutJournal(Disk& disk, const JournalPlace& place) {
  return disk.status(place.withoutJournalMark().c_str(), false).kind == EntryKind::kRegular;
}

FsStatus markUndo(Disk& disk, const JournalPlace& place, const JournalRecord* finish) {
  FsStatus error;
  std::unique_ptr<OutputFile> mark = disk.createFile(place.undoMark().c_str(), kJournalFileMode, false, error);
  if (!mark) return error;
  std::string line = finish != nullptr ? encodeRecord(*finish) : std::string();
  bool stored = mark->write(line.data(), line.size()) && mark->sync();
  if (!mark->finish() || !stored) return !mark->error().ok() ? mark->error() : FsStatus(FsError::kIo, place.undoMark());
  return disk.syncDirectory(place.directory().c_str());
}

bool undoBegun(Disk& disk, const JournalPlace& place, JournalRecord& finish) {
  std::string text;
  if (disk.status(place.undoMark().c_str(), false).kind != EntryKind::kRegular) return false;
  // The mark holds one record line; without one, the update had not finished.
  finish = JournalRecord();
  JournalRecord read;
  if (readWholeFile(disk, place.undoMark().c_str(), text, 4096) && !text.empty() && text.back() == '\n' &&
      decodeLine(std::string_view(text).substr(0, text.size() - 1), read) && read.type == JournalRecord::kFinish)
    finish = read;
  return true;
}

bool journalNeverStarted(Disk& disk, const std::string& dir) {
  NameCollector listing;
  if (!disk.listDirectory(dir.c_str(), listing)) return false;
  for (const std::string& name : listing.names) {
    if (name != kJournalFileName) return false;
  }
  if (listing.names.empty()) return true;
  // A first record is a few hundred bytes; a file much larger is something else.
  constexpr FileSize kLargestFirstRecord = 16384;
  std::string bytes;
  return readWholeFile(disk, (dir + "/" + kJournalFileName).c_str(), bytes, kLargestFirstRecord) &&
         bytes.find('\n') == std::string::npos;
}

// True when the journal directory is found under another spelling: names
// that differ only in letter case are then one file.
bool foldsCase(Disk& disk, const std::string& mainDir) {
  std::string other = mainDir + "/" + kJournalDirName;
  for (std::size_t i = mainDir.size(); i < other.size(); ++i) {
    if (other[i] >= 'a' && other[i] <= 'z') other[i] = static_cast<char>(other[i] - 'a' + 'A');
  }
  return disk.status(other.c_str(), false).kind == EntryKind::kDirectory;
}

std::string journalPathOf(Disk& disk, const std::string& mainDir, bool foldsCase, const std::string& path) {
  if (path.size() <= mainDir.size() + 1 || path.compare(0, mainDir.size(), mainDir) != 0 ||
      path[mainDir.size()] != '/')
    return std::string();
  std::string relative = path.substr(mainDir.size() + 1);
  // The journal's own directory is never changed by a run.
  if (relative == kJournalDirName || relative.rfind(std::string(kJournalDirName) + "/", 0) == 0) return std::string();
  if (!isSafeJournalPath(relative)) return std::string();
  // Where names differ only in letter case are one file, a kept file must
  // return under the name it has, not under the spelling the run used.
  std::string stored = spelledAsStored(disk, path, foldsCase);
  return relative.substr(0, relative.size() - lastName(path).size()) + std::string(lastName(stored));
}

bool copyContents(InputFile& in, OutputFile& out, LeftBehind* left) {
  char block[16384];
  std::uint64_t hash = kFnvStart;
  for (FileSize offset = 0;;) {
    ReadCount got = in.readAt(block, sizeof block, offset);
    if (got < 0) return false;
    if (got == 0) {
      if (left != nullptr) *left = {LeftBehind::kFile, static_cast<std::uint64_t>(offset), hash};
      return true;
    }
    hash = fnv64(std::string_view(block, static_cast<std::size_t>(got)), hash);
    if (!out.write(block, static_cast<std::size_t>(got))) return false;
    offset += got;
  }
}

}  // namespace zoma

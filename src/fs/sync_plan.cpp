#include "fs/sync_plan.h"

#include <utility>

#include "fs/path/path_text.h"

namespace zoma {

SyncPlan::SyncPlan(Disk& disk, SyncReach reach, std::string wholePath, Files files)
    : disk_(disk), reach_(reach), wholePath_(std::move(wholePath)), files_(files) {}

bool SyncPlan::storeData(OutputFile& out) const { return !eachFile() || out.sync(); }

FsError SyncPlan::storeData(const std::string& path) const {
  return eachFile() ? disk_.syncFile(path.c_str()) : FsError::kNone;
}

bool SyncPlan::storeFile(OutputFile& out, const std::string& path, const std::string& shownPath) {
  if (!eachFile()) return true;
  if (files_ == kAtOnce) return out.sync();
  gathered_.push_back({path, shownPath});
  return true;
}

bool SyncPlan::storeWritten(const WrittenFile& written) {
  if (!eachFile() || written.file == nullptr) return true;
  noteEntryOf(written.path);
  if (files_ == kAtOnce) return written.file->sync();
  written_ = written;
  return true;
}

void SyncPlan::noteEntryOf(const std::string& path) {
  if (eachFile()) directories_.insert(directoryOf(path));
}

void SyncPlan::noteDirectory(const std::string& directory) {
  if (eachFile()) directories_.insert(directory);
}

FsError SyncPlan::store(std::string& failedPath) {
  if (!eachFile()) {
    FsError error = disk_.syncFileSystem(wholePath_.c_str());
    if (error != FsError::kNone) failedPath = wholePath_;
    return error;
  }
  std::set<std::string> directories;
  directories.swap(directories_);
  FsError error = storeFiles(failedPath);
  if (error != FsError::kNone) return error;
  for (const std::string& directory : directories) {
    FsError error = disk_.syncDirectory(directory.c_str());
    // A directory removed since has no entries left to store; its parent's
    // were noted with its removal.
    if (error == FsError::kNotFound) continue;
    if (error != FsError::kNone) {
      failedPath = directory;
      return error;
    }
  }
  return FsError::kNone;
}

void SyncPlan::forget() {
  written_ = {};
  gathered_.clear();
  directories_.clear();
}

FsError SyncPlan::storeFiles(std::string& failedPath) {
  WrittenFile written;
  std::swap(written, written_);
  std::vector<GatheredFile> gathered;
  gathered.swap(gathered_);
  if (written.file != nullptr && !written.file->sync()) {
    failedPath = written.path;
    return written.file->error();
  }
  for (const GatheredFile& file : gathered) {
    FsError error = disk_.syncFile(file.path.c_str());
    if (error != FsError::kNone) {
      failedPath = file.shownPath;
      return error;
    }
  }
  return FsError::kNone;
}

}  // namespace zoma

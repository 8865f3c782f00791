/*
 * Collects what a step wrote and syncs it when store() is called. Where one sync reaches the whole
 * file system, the noting calls record nothing and store() makes that single call. Otherwise files
 * are synced at once or gathered, and the directories wait in a set that store() works through
 * after the files.
 */
#include "fs/sync_plan.h"

#include <utility>

#include "fs/path/path_text.h"

namespace zoma {

SyncPlan::SyncPlan(Disk& disk, SyncReach reach, std::string wholePath, Files files)
    : disk_(disk), reach_(reach), wholePath_(std::move(wholePath)), files_(files) {}

bool SyncPlan::storeData(OutputFile& out) const { return !eachFile() || out.sync(); }

FsStatus SyncPlan::storeData(const std::string& path) const {
  return eachFile() ? disk_.syncFile(path.c_str()) : FsStatus();
}

bool SyncPlan::storeFile(OutputFile& out, const std::string& path, const std::string& shownPath) {
  if (!eachFile()) return true;
  if (files_ == kAtOnce) return out.sync();
  gathered_.push_back({path, shownPath});
  return true;
}

bool SyncPlan::storeWritten(const WrittenFile& written) {
  if (!eachFile() || written.file == nullptr) return true;
  // Noted before the sync, so the directory stays in the plan even when the sync fails.
  noteEntryOf(written.path);
  if (files_ == kAtOnce) return written.file->sync();
  // One written file is held at a time; another call before store() takes its place.
  written_ = written;
  return true;
}

void SyncPlan::noteEntryOf(const std::string& path) {
  // The set merges repeats: "a/x" and "a/y" both note "a", which is synced once.
  if (eachFile()) directories_.insert(directoryOf(path));
}

void SyncPlan::noteDirectory(const std::string& directory) {
  if (eachFile()) directories_.insert(directory);
}

FsStatus SyncPlan::store(std::string& failedPath) {
  if (!eachFile()) {
    FsStatus error = disk_.syncFileSystem(wholePath_.c_str());
    if (error != FsError::kNone) failedPath = wholePath_;
    return error;
  }
  std::set<std::string> directories;
  // Emptied before any sync can fail, so a failed store() leaves nothing behind for the next step
  // to sync again.
  directories.swap(directories_);
  FsStatus error = storeFiles(failedPath);
  if (error != FsError::kNone) return error;
  for (const std::string& directory : directories) {
    FsStatus error = disk_.syncDirectory(directory.c_str());
    // A directory removed since has no entries left to store; its parent's
    // were noted with its removal.
    if (error == FsError::kNotFound) continue;
    if (error != FsError::kNone) {
      failedPath = directory;
      return error;
    }
  }
  return {};
}

void SyncPlan::forget() {
  written_ = {};
  gathered_.clear();
  directories_.clear();
}

FsStatus SyncPlan::storeFiles(std::string& failedPath) {
  WrittenFile written;
  // Taken out of the plan first, so no pointer to the open file remains in it, whichever way this
  // returns.
  std::swap(written, written_);
  std::vector<GatheredFile> gathered;
  gathered.swap(gathered_);
  if (written.file != nullptr && !written.file->sync()) {
    failedPath = written.path;
    return written.file->error();
  }
  // The first failure ends the loop; the files after it are not synced and are no longer held.
  for (const GatheredFile& file : gathered) {
    FsStatus error = disk_.syncFile(file.path.c_str());
    if (error != FsError::kNone) {
      failedPath = file.shownPath;
      return error;
    }
  }
  return {};
}

}  // namespace zoma

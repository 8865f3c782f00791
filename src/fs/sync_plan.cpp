#include "fs/sync_plan.h"

#include <utility>

#include "fs/path/path_text.h"

namespace zoma {

std::string directoryOf(const std::string& path) {
  std::string parent(parentPart(path));
  if (!parent.empty()) return parent;
  return !path.empty() && path[0] == '/' ? std::string("/") : std::string(".");
}

SyncPlan::SyncPlan(Disk& disk, SyncReach reach, std::string wholePath)
    : disk_(disk), reach_(reach), wholePath_(std::move(wholePath)) {}

bool SyncPlan::storeData(OutputFile& out) const { return !eachFile() || out.sync(); }

FsError SyncPlan::storeData(const std::string& path) const {
  return eachFile() ? disk_.syncFile(path.c_str()) : FsError::kNone;
}

bool SyncPlan::storeWritten(const WrittenFile& written) {
  if (!eachFile() || written.file == nullptr) return true;
  noteEntryOf(written.path);
  return written.file->sync();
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

}  // namespace zoma

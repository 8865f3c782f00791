#ifndef ZOMA_TESTING_REMEMBERED_SPELLINGS_H_
#define ZOMA_TESTING_REMEMBERED_SPELLINGS_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "fs/forwarding_disk.h"

namespace zoma::testing {

// The kernel's memory of names above a FUSE driver that folds case (fusefat,
// exfat-fuse): each spelling a status query found is remembered apart, and
// answered from memory, until a call by that same spelling changes it. A
// removal or rename under another spelling reaches the driver, not the
// memory: the gone entry is still found under the spelling remembered. (The
// kernel forgets after the driver's entry timeout; this double never does.)
// Opening and listing go to the driver.
class RememberedSpellings : public ForwardingDisk {
 public:
  // here: the working directory that relative paths start from.
  RememberedSpellings(Disk& inner, std::string here) : ForwardingDisk(inner), here_(std::move(here)) {}

  EntryStatus status(const char* path, bool followLinks) override {
    auto seen = seen_.find(key(path));
    if (seen != seen_.end()) return seen->second;
    EntryStatus status = ForwardingDisk::status(path, followLinks);
    if (status.kind != EntryKind::kMissing) seen_[key(path)] = status;
    return status;
  }
  std::unique_ptr<OutputFile> createFile(const char* path, Permissions mode, bool exclusive,
                                         FsStatus& error) override {
    forget(path);
    return ForwardingDisk::createFile(path, mode, exclusive, error);
  }
  FsStatus makeDirectory(const char* path) override { return forget(path), ForwardingDisk::makeDirectory(path); }
  FsStatus removeDirectory(const char* path) override { return forget(path), ForwardingDisk::removeDirectory(path); }
  FsStatus removeFile(const char* path) override { return forget(path), ForwardingDisk::removeFile(path); }
  FsStatus rename(const char* from, const char* to) override {
    forget(from);
    forget(to);
    return ForwardingDisk::rename(from, to);
  }
  FsStatus renameNoReplace(const char* from, const char* to) override {
    forget(from);
    forget(to);
    return ForwardingDisk::renameNoReplace(from, to);
  }

 private:
  std::string key(const char* path) const {
    std::filesystem::path full(path);
    if (full.is_relative()) full = std::filesystem::path(here_) / full;
    return full.lexically_normal().string();
  }
  void forget(const char* path) { seen_.erase(key(path)); }

  std::string here_;
  std::map<std::string, EntryStatus> seen_;
};

// Meets a file under another spelling, then removes it under its stored
// name: success when the memory still finds it under that spelling.
inline ::testing::AssertionResult removeUnderStoredName(RememberedSpellings& disk, const char* spelling,
                                                        const char* stored) {
  if (disk.status(spelling, false).kind != EntryKind::kRegular)
    return ::testing::AssertionFailure() << spelling << " does not find " << stored;
  if (FsStatus removed = disk.removeFile(stored); !removed.ok())
    return ::testing::AssertionFailure() << stored << ": " << removed.path();
  if (disk.status(spelling, false).kind != EntryKind::kRegular)
    return ::testing::AssertionFailure() << spelling << " is forgotten";
  return ::testing::AssertionSuccess();
}

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_REMEMBERED_SPELLINGS_H_

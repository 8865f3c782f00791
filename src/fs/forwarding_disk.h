#ifndef ZOMA_FS_FORWARDING_DISK_H_
#define ZOMA_FS_FORWARDING_DISK_H_

#include <memory>

#include "fs/disk.h"

namespace zoma {

// Passes every call to another disk, which must outlive the time it serves:
// the base of disks that add to some calls (a cache, a journal), of the one
// that a run re-routes (SwitchDisk) and of test disks that watch the calls.
class ForwardingDisk : public Disk {
 public:
  explicit ForwardingDisk(Disk& inner) : to_(&inner) {}
  [[nodiscard]] bool listDirectory(const char* path, EntryVisitor& visitor) override { return to_->listDirectory(path, visitor); }
  [[nodiscard]] bool findEntry(const char* directory, const char* name, PathText& found) override {
    return to_->findEntry(directory, name, found);
  }
  [[nodiscard]] bool isListable(const char* path) override { return to_->isListable(path); }
  EntryStatus status(const char* path, bool followLinks) override { return to_->status(path, followLinks); }
  [[nodiscard]] bool followLink(const char* path, PathText& out) override { return to_->followLink(path, out); }
  [[nodiscard]] std::unique_ptr<InputFile> openInput(const char* path, FsStatus& error) override {
    return to_->openInput(path, error);
  }
  [[nodiscard]] std::unique_ptr<OutputFile> createFile(const char* path, Permissions mode, bool exclusive, FsStatus& error) override {
    return inner().createFile(path, mode, exclusive, error);
  }
  [[nodiscard]] std::unique_ptr<OutputFile> openToAppend(const char* path, FileSize keep, FsStatus& error) override {
    return inner().openToAppend(path, keep, error);
  }
  FsStatus makeDirectory(const char* path) override { return to_->makeDirectory(path); }
  FsStatus removeDirectory(const char* path) override { return to_->removeDirectory(path); }
  FsStatus removeFile(const char* path) override { return to_->removeFile(path); }
  FsStatus rename(const char* from, const char* to) override { return to_->rename(from, to); }
  FsStatus renameNoReplace(const char* from, const char* to) override { return to_->renameNoReplace(from, to); }
  FsStatus link(const char* from, const char* to) override { return to_->link(from, to); }
  void beginOwnChanges() override { to_->beginOwnChanges(); }
  void endOwnChanges() override { to_->endOwnChanges(); }
  FsStatus syncDirectory(const char* path) override { return to_->syncDirectory(path); }
  FsStatus syncFileSystem(const char* path) override { return to_->syncFileSystem(path); }
  FsStatus syncFile(const char* path) override { return to_->syncFile(path); }
  SyncReach syncReach(const char* path) override { return to_->syncReach(path); }

 protected:
  // The disk every call goes to.
  Disk& inner() const { return *to_; }
  // Sends every later call to another disk.
  void forwardTo(Disk& inner) { to_ = &inner; }

 private:
  Disk* to_;
};

}  // namespace zoma

#endif  // ZOMA_FS_FORWARDING_DISK_H_

/*
 * Lets code that holds one Disk reference work on different disks in turn. Each override reads the
 * pointer once and hands its arguments, result and error on unchanged, so callers see exactly what
 * the serving disk answers. Nothing is cached here, and a switch carries nothing over from the
 * former disk.
 */
#ifndef ZOMA_FS_SWITCH_DISK_H_
#define ZOMA_FS_SWITCH_DISK_H_

#include <memory>

#include "fs/disk.h"

namespace zoma {

// Passes every call to the disk it is switched to, which must outlive the
// time it serves: a run holds one Disk throughout while what lies behind it
// changes (changes held in memory, or made at once).
class SwitchDisk : public Disk {
 public:
  // Keeps only the address: the disk is neither copied nor owned.
  explicit SwitchDisk(Disk& to) : to_(&to) {}
  // Takes effect with the next call. The disk given must not be this object, or every call would
  // recurse without end.
  void switchTo(Disk& to) { to_ = &to; }

  bool listDirectory(const char* path, EntryVisitor& visitor) override { return to_->listDirectory(path, visitor); }
  bool findEntry(const char* directory, const char* name, PathText& found) override {
    return to_->findEntry(directory, name, found);
  }
  bool isListable(const char* path) override { return to_->isListable(path); }
  EntryStatus status(const char* path, bool followLinks) override { return to_->status(path, followLinks); }
  bool followLink(const char* path, PathText& out) override { return to_->followLink(path, out); }
  // The file comes from the disk serving at this moment and stays that disk's own: a later
  // switchTo does not redirect it. The same holds for the files made by createFile and
  // openToAppend.
  std::unique_ptr<InputFile> openInput(const char* path, FsError& error) override { return to_->openInput(path, error); }
  std::unique_ptr<OutputFile> createFile(const char* path, mode_t mode, bool exclusive, FsError& error) override {
    return to_->createFile(path, mode, exclusive, error);
  }
  std::unique_ptr<OutputFile> openToAppend(const char* path, off_t keep, FsError& error) override {
    return to_->openToAppend(path, keep, error);
  }
  FsError makeDirectory(const char* path) override { return to_->makeDirectory(path); }
  FsError removeDirectory(const char* path) override { return to_->removeDirectory(path); }
  FsError removeFile(const char* path) override { return to_->removeFile(path); }
  FsError rename(const char* from, const char* to) override { return to_->rename(from, to); }
  FsError renameNoReplace(const char* from, const char* to) override { return to_->renameNoReplace(from, to); }
  FsError link(const char* from, const char* to) override { return to_->link(from, to); }
  FsError syncDirectory(const char* path) override { return to_->syncDirectory(path); }
  FsError syncFileSystem(const char* path) override { return to_->syncFileSystem(path); }
  FsError syncFile(const char* path) override { return to_->syncFile(path); }
  // The answer belongs to the present disk. A SyncPlan keeps the reach it was built with, so
  // switching does not alter a plan already made.
  SyncReach syncReach(const char* path) override { return to_->syncReach(path); }

 private:
  // A pointer, since a reference could not be pointed at another disk; never null, as both setters
  // take a reference.
  Disk* to_;
};

}  // namespace zoma

#endif  // ZOMA_FS_SWITCH_DISK_H_

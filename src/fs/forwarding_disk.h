#ifndef ZOMA_FS_FORWARDING_DISK_H_
#define ZOMA_FS_FORWARDING_DISK_H_

#include <memory>

#include "fs/disk.h"

namespace zoma {

// Passes every call to another disk, which must outlive it: the base of disks
// that add to some calls (a cache, a journal) and of test disks that watch them.
class ForwardingDisk : public Disk {
 public:
  explicit ForwardingDisk(Disk& inner) : inner_(inner) {}
  bool listDirectory(const char* path, EntryVisitor& visitor) override { return inner_.listDirectory(path, visitor); }
  bool findEntry(const char* directory, const char* name, PathText& found) override {
    return inner_.findEntry(directory, name, found);
  }
  bool isListable(const char* path) override { return inner_.isListable(path); }
  EntryStatus status(const char* path, bool followLinks) override { return inner_.status(path, followLinks); }
  bool followLink(const char* path, PathText& out) override { return inner_.followLink(path, out); }
  std::unique_ptr<InputFile> openInput(const char* path, FsError& error) override {
    return inner_.openInput(path, error);
  }
  std::unique_ptr<OutputFile> createFile(const char* path, mode_t mode, bool exclusive, FsError& error) override {
    return inner_.createFile(path, mode, exclusive, error);
  }
  std::unique_ptr<OutputFile> openToAppend(const char* path, off_t keep, FsError& error) override {
    return inner_.openToAppend(path, keep, error);
  }
  FsError makeDirectory(const char* path) override { return inner_.makeDirectory(path); }
  FsError removeDirectory(const char* path) override { return inner_.removeDirectory(path); }
  FsError removeFile(const char* path) override { return inner_.removeFile(path); }
  FsError rename(const char* from, const char* to) override { return inner_.rename(from, to); }
  FsError renameNoReplace(const char* from, const char* to) override { return inner_.renameNoReplace(from, to); }
  FsError link(const char* from, const char* to) override { return inner_.link(from, to); }
  FsError syncDirectory(const char* path) override { return inner_.syncDirectory(path); }
  FsError syncFileSystem(const char* path) override { return inner_.syncFileSystem(path); }
  FsError syncFile(const char* path) override { return inner_.syncFile(path); }
  SyncReach syncReach(const char* path) override { return inner_.syncReach(path); }

 protected:
  Disk& inner_;
};

}  // namespace zoma

#endif  // ZOMA_FS_FORWARDING_DISK_H_

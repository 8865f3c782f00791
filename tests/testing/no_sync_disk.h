#ifndef ZOMA_TESTING_NO_SYNC_DISK_H_
#define ZOMA_TESTING_NO_SYNC_DISK_H_

#include <memory>

#include "fs/forwarding_disk.h"

namespace zoma::testing {

// Passes every call to the disk below but the requests to store data on the
// device, which it answers with success at once: for tests that run many
// whole updates on a real file system and cut no power, where the syncs
// would cost most of the time and change nothing else. What a file system
// answers to every other call (listing order, letter case, names refused)
// stays its own.
class NoSyncDisk : public ForwardingDisk {
 public:
  using ForwardingDisk::ForwardingDisk;
  std::unique_ptr<OutputFile> createFile(const char* path, Permissions mode, bool exclusive, FsStatus& error) override;
  std::unique_ptr<OutputFile> openToAppend(const char* path, FileSize keep, FsStatus& error) override;
  FsStatus syncDirectory(const char*) override { return {}; }
  FsStatus syncFileSystem(const char*) override { return {}; }
  FsStatus syncFile(const char*) override { return {}; }
  // syncReach is the drive's own, so that a run takes the steps it takes there.
};

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_NO_SYNC_DISK_H_

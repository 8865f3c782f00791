#ifndef ZOMA_TESTING_TMPFS_MOUNT_H_
#define ZOMA_TESTING_TMPFS_MOUNT_H_

#include <string>

#include "testing/temp_dir.h"

namespace zoma::testing {

// A fresh tmpfs mounted on a temporary directory for the life of the object
// (a file system in memory: listing order and case rules of its own).
// Mounting needs root; where it fails the object mounts nothing and says why:
//
//   TmpfsMount tmpfs;
//   if (!tmpfs.unavailableReason().empty()) GTEST_SKIP() << tmpfs.unavailableReason();
//   ScopedTempBase onTmpfs(tmpfs.path());
class TmpfsMount {
 public:
  explicit TmpfsMount(int sizeMiB = 256);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  const std::string& unavailableReason() const { return reason_; }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
  std::string reason_;
  bool mounted_ = false;
};

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_TMPFS_MOUNT_H_

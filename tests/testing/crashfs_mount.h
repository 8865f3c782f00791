#ifndef ZOMA_TESTING_CRASHFS_MOUNT_H_
#define ZOMA_TESTING_CRASHFS_MOUNT_H_

#include <string>

#include "testing/mount_guard.h"
#include "testing/temp_dir.h"

namespace zoma::testing {

struct CrashFsOptions {
  long cutAt = 0;        // the change (counted from 1) that cuts the power; 0: none
  bool noLinks = false;  // hard links refused with EPERM, as on FAT and exFAT
  bool writeThrough = false;  // every write stored at once: a cut is no more than a kill
};

// crashfs (tests/tools/crashfs) mounted over a backing directory, both in a
// fresh temporary directory, for the life of the object. Written data stays in
// the daemon's memory until its file is fsynced; the backing directory is what
// the device holds. A power cut (at a counted change, or cutPower()) drops what
// was not synced and fails every later call with EIO; remount() then brings
// the drive back with what the backing directory holds. Where crashfs was not
// built or FUSE cannot be used, nothing is mounted and unavailableReason() says
// why:
//
//   CrashFsMount drive;
//   if (!drive.unavailableReason().empty()) GTEST_SKIP() << drive.unavailableReason();
class CrashFsMount {
 public:
  explicit CrashFsMount(const CrashFsOptions& options = {});
  ~CrashFsMount();
  CrashFsMount(const CrashFsMount&) = delete;
  CrashFsMount& operator=(const CrashFsMount&) = delete;

  // Empty while mounted; otherwise why it is not.
  const std::string& unavailableReason() const { return reason_; }
  // The mount point, and the directory that stands for the device.
  const std::string& path() const { return mountPoint_; }
  const std::string& backing() const { return backing_; }
  // Where a path below the mount point lives in the backing directory.
  std::string onBacking(const std::string& mounted) const;

  // Unmounts, dropping what was not synced (as pulling the drive out does).
  void unmount();
  // Unmounts when mounted, then mounts again over the same backing directory
  // with a fresh count of changes; false (and the reason set) when it fails.
  bool remount(const CrashFsOptions& options = {});

  // The changes counted since the mount, and whether the power is cut; read
  // from the daemon's control file (-1 and false when it cannot be read).
  long changes() const;
  bool powerIsCut() const;
  // Cuts the power now.
  void cutPower() const;

 private:
  bool mount(const CrashFsOptions& options);
  std::string control() const;

  TempDir dir_;
  std::string backing_;
  std::string mountPoint_;
  std::string reason_;
  bool mounted_ = false;
  MountGuard guard_;  // unmounts if this process dies first
};

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_CRASHFS_MOUNT_H_

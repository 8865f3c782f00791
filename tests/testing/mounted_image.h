#ifndef ZOMA_TESTING_MOUNTED_IMAGE_H_
#define ZOMA_TESTING_MOUNTED_IMAGE_H_

#include <string>

#include "testing/mount_guard.h"
#include "testing/temp_dir.h"

namespace zoma::testing {

// The file systems that users' SD cards, USB sticks and disks carry.
enum class FsType { kExfat, kFat32, kNtfs };

// "exfat", "fat32", "ntfs": for test names and messages.
const char* fsName(FsType type);

// A fresh image of one file system in a temporary directory, mounted through
// FUSE for the life of the object and unmounted (its loop device detached) when
// it goes away, also after a failed test, and by a guard process when the test
// process dies before its destructors run. Mounting needs root, /dev/fuse and
// the formatting and mounting programs; where something is missing the object
// mounts nothing and says why:
//
//   MountedImage image(FsType::kExfat);
//   if (!image.unavailableReason().empty()) GTEST_SKIP() << image.unavailableReason();
//   ScopedTempBase onImage(image.path());
//   Collection collection;  // now lives on the exFAT image
//
// FAT32 is mounted with fusefat, exFAT with exfat-fuse on a loop device, NTFS
// with ntfs-3g and its "permissions" option, so that permission bits are kept.
class MountedImage {
 public:
  explicit MountedImage(FsType type, int sizeMiB = 256);
  ~MountedImage();
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  // Empty when the image is mounted; otherwise why it is not.
  const std::string& unavailableReason() const { return reason_; }
  // The mount point: the image's root directory.
  const std::string& path() const { return mountPoint_; }
  FsType type() const { return type_; }
  // FAT32 and exFAT find names in any letter case; NTFS under ntfs-3g does not.
  bool foldsCase() const { return type_ != FsType::kNtfs; }
  // Only NTFS (mounted with "permissions") stores permission bits.
  bool keepsPermissionBits() const { return type_ == FsType::kNtfs; }

 private:
  bool prepare(int sizeMiB);
  bool mount();
  // Runs a program (looked up in PATH and the sbin directories) to completion;
  // false with reason_ set (its output included) when it fails.
  bool run(const std::string& program, const std::string& args, std::string* output = nullptr);

  FsType type_;
  TempDir dir_;
  std::string image_;
  std::string mountPoint_;
  std::string loopDevice_;
  std::string reason_;
  bool mounted_ = false;
  MountGuard guard_;  // releases the image if this process dies first
};

// True when the environment sets ZOMA_LARGE_FS_TEST=1: the tests on mounted
// images then run at their full size. FUSE is slow, so they default to less.
bool fullSizeFsTests();

// Points TMPDIR at base for the life of the object, so that every TempDir (and
// so every Collection) made meanwhile lives below base.
class ScopedTempBase {
 public:
  explicit ScopedTempBase(const std::string& base);
  ~ScopedTempBase();
  ScopedTempBase(const ScopedTempBase&) = delete;
  ScopedTempBase& operator=(const ScopedTempBase&) = delete;

 private:
  bool hadValue_;
  std::string previous_;
};

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_MOUNTED_IMAGE_H_

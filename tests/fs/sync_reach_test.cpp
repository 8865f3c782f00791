// What a sync of the whole file system reaches, as the POSIX disk tells it
// from the drive: the kernel's own file systems are synced whole, FUSE
// drivers file by file.
#include <gtest/gtest.h>
#include <sys/vfs.h>

#include "fs/disk.h"
#include "testing/mounted_image.h"
#include "testing/temp_dir.h"

namespace zoma::testing {
namespace {

constexpr long kFuseMagic = 0x65735546;

TEST(SyncReachTest, AKernelFileSystemIsSyncedWhole) {
  TempDir dir;
  struct statfs info;
  ASSERT_EQ(::statfs(dir.path().c_str(), &info), 0);
  if (static_cast<long>(info.f_type) == kFuseMagic) GTEST_SKIP() << "the temporary directory is on a FUSE drive";
  EXPECT_EQ(systemDisk().syncReach(dir.path().c_str()), SyncReach::kWholeFileSystem);
}

TEST(SyncReachTest, EveryFuseDriverIsSyncedFileByFile) {
  for (FsType type : {FsType::kExfat, FsType::kFat32, FsType::kNtfs}) {
    SCOPED_TRACE(fsName(type));
    MountedImage image(type, 64);
    if (!image.unavailableReason().empty()) GTEST_SKIP() << image.unavailableReason();
    EXPECT_EQ(systemDisk().syncReach(image.path().c_str()), SyncReach::kEachFile);
  }
}

TEST(SyncReachTest, APathThatCannotBeAskedAboutIsSyncedFileByFile) {
  EXPECT_EQ(systemDisk().syncReach("/nonexistent/zoma/drive"), SyncReach::kEachFile);
}

}  // namespace
}  // namespace zoma::testing

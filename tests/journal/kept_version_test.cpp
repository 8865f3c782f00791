#include "journal/kept_version.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fs/sync_plan.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::CrashModel;
using testing::MemDisk;
using testing::MemDiskTraits;

constexpr MemDiskTraits kWithLinks = {};
constexpr MemDiskTraits kWithoutLinks = {false, false, true, true};  // FAT and exFAT

std::unique_ptr<MemDisk> collectionOn(MemDiskTraits traits, SyncReach drive) {
  auto disk = std::make_unique<MemDisk>(traits, drive);
  disk->addFile("/main/A/x.sid", "old tune", 0640);
  disk->addDirectory("/main/.zoma-journal");
  return disk;
}

// What the device holds of the kept version after a power loss now, when
// every name made so far survived.
std::string keptAfterPowerLoss(const MemDisk& disk) {
  return disk.crashImage(CrashModel::kNamesKept)->contents("/main/.zoma-journal/1");
}

// How a version is kept follows what the drive offers and whether the file
// is replaced or removed; whatever the way, once keep returns (or the
// gathered plan is stored) the old bytes are on the device under the kept
// name, and the collection's file is untouched.
TEST(KeptVersionTest, TheOldVersionIsOnTheDeviceBeforeTheChangeReliesOnIt) {
  const struct {
    const char* name;
    MemDiskTraits traits;
    SyncReach drive;
    bool removal;
    KeptVersion::How how;
  } cases[] = {
      {"a second name on ext4", kWithLinks, SyncReach::kWholeFileSystem, false, KeptVersion::kLinked},
      {"a copy on a FUSE drive", kWithoutLinks, SyncReach::kEachFile, false, KeptVersion::kCopied},
      {"a copy of a removed file on a FUSE drive", kWithoutLinks, SyncReach::kEachFile, true, KeptVersion::kCopied},
      {"a copy on the kernel's exFAT", kWithoutLinks, SyncReach::kWholeFileSystem, false, KeptVersion::kCopied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<MemDisk> owned = collectionOn(c.traits, c.drive);
    MemDisk& disk = *owned;
    SyncPlan plan(disk, c.drive, "/main");
    KeptVersion keeper(disk, disk);
    KeptVersion::How how = KeptVersion::kToMove;
    ASSERT_EQ(keeper.keep("/main/A/x.sid", "/main/.zoma-journal/1", c.removal, plan, how), FsError::kNone);
    EXPECT_EQ(how, c.how);
    std::string failed;
    ASSERT_EQ(plan.store(failed), FsError::kNone) << failed;
    EXPECT_EQ(keptAfterPowerLoss(disk), "old tune");
    EXPECT_EQ(disk.permissions("/main/.zoma-journal/1"), 0640);
    EXPECT_EQ(disk.contents("/main/A/x.sid"), "old tune");
  }
}

// Where a move into the journal directory is one step on the device, a
// removed file is kept by the removal itself: nothing is made yet.
TEST(KeptVersionTest, ARemovedFileIsLeftToBeMovedWhereTheDriveStoresAMoveWhole) {
  std::unique_ptr<MemDisk> owned = collectionOn(kWithoutLinks, SyncReach::kWholeFileSystem);
  MemDisk& disk = *owned;
  SyncPlan plan(disk, SyncReach::kWholeFileSystem, "/main");
  KeptVersion keeper(disk, disk);
  KeptVersion::How how = KeptVersion::kLinked;
  ASSERT_EQ(keeper.keep("/main/A/x.sid", "/main/.zoma-journal/1", true, plan, how), FsError::kNone);
  EXPECT_EQ(how, KeptVersion::kToMove);
  EXPECT_FALSE(disk.exists("/main/.zoma-journal/1"));
  EXPECT_EQ(disk.changeCount(), 0);
}

// A plan that gathers files stores the copy's bytes at its own end, not
// before: until then a power loss may leave the copy empty.
TEST(KeptVersionTest, AGatheredCopyReachesTheDeviceWhenThePlanIsStored) {
  std::unique_ptr<MemDisk> owned = collectionOn(kWithoutLinks, SyncReach::kEachFile);
  MemDisk& disk = *owned;
  SyncPlan plan(disk, SyncReach::kEachFile, "/main", SyncPlan::kGathered);
  ASSERT_EQ(keepCopy(disk, disk, "/main/A/x.sid", "/main/.zoma-journal/1", plan), FsError::kNone);
  EXPECT_EQ(keptAfterPowerLoss(disk), "");
  std::string failed;
  ASSERT_EQ(plan.store(failed), FsError::kNone) << failed;
  EXPECT_EQ(keptAfterPowerLoss(disk), "old tune");
}

// A drive that refuses a second name is asked once: every later version is
// copied at once.
TEST(KeptVersionTest, ARefusedLinkIsNotTriedAgain) {
  MemDisk disk(kWithoutLinks);
  disk.addFile("/main/A/x.sid", "one");
  disk.addFile("/main/A/y.sid", "two");
  disk.addDirectory("/main/.zoma-journal");
  SyncPlan plan(disk, SyncReach::kWholeFileSystem, "/main");
  KeptVersion keeper(disk, disk);
  KeptVersion::How how;
  ASSERT_EQ(keeper.keep("/main/A/x.sid", "/main/.zoma-journal/1", false, plan, how), FsError::kNone);
  ASSERT_EQ(keeper.keep("/main/A/y.sid", "/main/.zoma-journal/2", false, plan, how), FsError::kNone);
  EXPECT_EQ(disk.contents("/main/.zoma-journal/1"), "one");
  EXPECT_EQ(disk.contents("/main/.zoma-journal/2"), "two");
  int links = 0;
  for (const std::string& call : disk.calls()) links += call == "link";
  EXPECT_EQ(links, 1);
}

// A copy that does not fit says why: the drive is full, not an I/O error.
TEST(KeptVersionTest, ACopyOnAFullDriveFailsAsAFullDrive) {
  MemDisk disk(kWithoutLinks);
  disk.addFile("/main/A/x.sid", "old tune");
  disk.addDirectory("/main/.zoma-journal");
  disk.limitSpace(3);
  SyncPlan plan(disk, SyncReach::kWholeFileSystem, "/main");
  KeptVersion keeper(disk, disk);
  KeptVersion::How how;
  EXPECT_EQ(keeper.keep("/main/A/x.sid", "/main/.zoma-journal/1", false, plan, how), FsError::kNoSpace);
  EXPECT_EQ(disk.contents("/main/A/x.sid"), "old tune");
}

}  // namespace
}  // namespace zoma

// A group of held changes brought into the collection: what it leaves, and
// that its records take every change back, whether the commit went through or
// failed half-way.
#include "journal/group_commit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fs/overlay/overlay_disk.h"
#include "journal/journal_file.h"
#include "journal/journal_format.h"
#include "journal/rollback.h"
#include "testing/journal_start.h"
#include "testing/mem_disk.h"
#include "testing/remembered_spellings.h"

namespace zoma {
namespace {

using testing::MemDisk;
using testing::startJournal;
using testing::MemDiskTraits;

// Every entry below the main directory, the journal directory left out.
std::string collectionTree(MemDisk& disk) { return testing::treeBelow(disk, "/main", kJournalDirName); }

void writeFile(Disk& disk, const char* path, const std::string& bytes) {
  FsStatus error;
  std::unique_ptr<OutputFile> out = disk.createFile(path, 0644, false, error);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(out->write(bytes.data(), bytes.size()));
  ASSERT_TRUE(out->finish());
}

// The record that starts a group at the script's line.
JournalRecord groupStartAt(std::uint64_t line) {
  JournalRecord start;
  start.type = JournalRecord::kItem;
  start.numbers[0] = line;
  return start;
}

// A collection, its journal started and an overlay holding one group: a file
// replaced, one moved into a new directory, one removed, an empty directory
// removed.
struct Scene {
  explicit Scene(bool hardLinks, SyncReach drive = SyncReach::kWholeFileSystem)
      : disk_(traits(hardLinks), drive), journal_(disk_, JournalPlace("../")) {
    disk_.addFile("/main/A/x.sid", "old x");
    disk_.addFile("/main/A/moved.sid", "moved");
    disk_.addFile("/main/A/gone.sid", "gone");
    disk_.addDirectory("/main/Empty");
    disk_.addDirectory("/main/update");
    before_ = collectionTree(disk_);
    EXPECT_TRUE(startJournal(journal_, 1));
    overlay_ = std::make_unique<OverlayDisk>(disk_, "/main/update");
    writeFile(*overlay_, "../A/x.sid", "new x");
    EXPECT_EQ(overlay_->makeDirectory("../B"), FsError::kNone);
    EXPECT_EQ(overlay_->rename("../A/moved.sid", "../B/moved.sid"), FsError::kNone);
    EXPECT_EQ(overlay_->removeFile("../A/gone.sid"), FsError::kNone);
    EXPECT_EQ(overlay_->removeDirectory("../Empty"), FsError::kNone);
    groupStart_ = groupStartAt(2);
  }

  static MemDiskTraits traits(bool hardLinks) {
    MemDiskTraits traits;
    traits.hardLinks = hardLinks;
    return traits;
  }

  // Takes back, through the journal as it stands, every record after begin.
  int takeBack() { return takeBackOn(disk_); }

  // The same on disk, the scene's own or a crash image of it.
  static int takeBackOn(MemDisk& disk) {
    Journal read;
    std::string problem;
    EXPECT_TRUE(decodeJournal(disk.contents("/main/.zoma-journal/journal"), read, problem)) << problem;
    return rollBack(disk, read, 1, "../", JournalPlace("../").file());
  }

  MemDisk disk_;
  JournalFile journal_;
  std::unique_ptr<OverlayDisk> overlay_;
  JournalRecord groupStart_;
  std::string before_;
};

// The parameter: whether the drive has second names for a file (hard links).
class GroupCommitTest : public ::testing::TestWithParam<bool> {};

TEST_P(GroupCommitTest, MakesTheGroupsChangesAndClearsTheOverlay) {
  Scene s(GetParam());
  GroupCommit commit(s.disk_, s.disk_, s.journal_, "/main");
  GroupCommit::Failure failure;
  ASSERT_TRUE(commit.commit(*s.overlay_, s.groupStart_, failure)) << failure.path;
  EXPECT_EQ(collectionTree(s.disk_),
            "/main/A/\n/main/A/x.sid=new x\n/main/B/\n/main/B/moved.sid=moved\n/main/update/\n");
  EXPECT_EQ(s.overlay_->changeCount(), 0u);
  // No new file is left staged in the journal directory.
  NameCollector journalDir;
  ASSERT_TRUE(s.disk_.listDirectory("/main/.zoma-journal", journalDir));
  for (const std::string& name : journalDir.names) {
    if (name.rfind("new-", 0) != 0) continue;
    NameCollector staged;
    EXPECT_TRUE(s.disk_.listDirectory(("/main/.zoma-journal/" + name).c_str(), staged)) << name;
    EXPECT_TRUE(staged.names.empty()) << name << " holds " << staged.names.size();
  }
  EXPECT_EQ(s.takeBack(), 0);
  EXPECT_EQ(collectionTree(s.disk_), s.before_);
}

// A commit that fails in any step says where and why, and what reached the
// collection is taken back by the journal: nothing of the group stays, and
// no tune is lost.
TEST_P(GroupCommitTest, AFailedCommitIsTakenBackWhole) {
  const struct {
    const char* call;
    int count;
    FsError error;
    const char* failed;  // how the path the status names begins: the file that failed
  } faults[] = {
      {"createFile", 1, FsError::kNoSpace, "../.zoma-journal/"},  // a file kept or staged
      {"write", 2, FsError::kNoSpace, "../.zoma-journal/"},       // writing one
      {"rename", 1, FsError::kIo, "../.zoma-journal/new-0/"},     // the first change in the collection
      {"removeDirectory", 1, FsError::kDenied, "/main/Empty"},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(std::string(fault.call) + " #" + std::to_string(fault.count));
    Scene fresh(GetParam());  // a new collection and group for each fault
    fresh.disk_.failCall(fault.call, fault.count, fault.error);
    GroupCommit commit(fresh.disk_, fresh.disk_, fresh.journal_, "/main");
    GroupCommit::Failure failure;
    EXPECT_FALSE(commit.commit(*fresh.overlay_, fresh.groupStart_, failure));
    EXPECT_EQ(failure.error, fault.error);
    EXPECT_EQ(failure.error.path().rfind(fault.failed, 0), 0u) << failure.error.path();
    EXPECT_FALSE(failure.path.empty());
    fresh.disk_.clearFaults();
    EXPECT_EQ(fresh.takeBack(), 0);
    EXPECT_EQ(collectionTree(fresh.disk_), fresh.before_);
  }
}

// On a FUSE drive each step is stored by syncs of its files and directories.
// Whichever of them fails, the commit fails, and a power loss right then
// leaves a journal that takes back whatever of the group reached the device;
// so does the journal on the drive as it stands.
TEST_P(GroupCommitTest, AFailedSyncOnAFuseDriveThenAPowerLossIsTakenBackWhole) {
  long syncs = 0;
  {
    Scene counted(GetParam(), SyncReach::kEachFile);
    long before = counted.disk_.syncCount();
    GroupCommit commit(counted.disk_, counted.disk_, counted.journal_, "/main");
    GroupCommit::Failure failure;
    ASSERT_TRUE(commit.commit(*counted.overlay_, counted.groupStart_, failure)) << failure.path;
    syncs = counted.disk_.syncCount() - before;
  }
  ASSERT_GT(syncs, 2);
  for (long failing = 1; failing <= syncs; ++failing) {
    SCOPED_TRACE("sync #" + std::to_string(failing));
    Scene s(GetParam(), SyncReach::kEachFile);
    auto seen = std::make_shared<long>(0);
    s.disk_.failWhen([seen, failing](const std::string& call, const std::string&) {
      return call.rfind("sync", 0) == 0 && ++*seen == failing ? FsError::kIo : FsError::kNone;
    });
    GroupCommit commit(s.disk_, s.disk_, s.journal_, "/main");
    GroupCommit::Failure failure;
    EXPECT_FALSE(commit.commit(*s.overlay_, s.groupStart_, failure));
    EXPECT_EQ(failure.error, FsError::kIo);
    s.disk_.clearFaults();
    for (std::uint64_t seed = 0; seed < 8; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      std::unique_ptr<MemDisk> image = s.disk_.crashImage(testing::CrashModel::kNamesMayBeLost, seed);
      EXPECT_EQ(Scene::takeBackOn(*image), 0);
      EXPECT_EQ(collectionTree(*image), s.before_);
    }
    EXPECT_EQ(s.takeBack(), 0);
    EXPECT_EQ(collectionTree(s.disk_), s.before_);
  }
}

INSTANTIATE_TEST_SUITE_P(Drives, GroupCommitTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "HardLinks" : "NoHardLinks";
                         });



// On a FUSE drive step 1's files are synced together at its end. A group
// given up there (here its new file cannot be made) leaves none of them to
// the next group, whose commit goes through once the run has dropped them.
TEST(GroupCommitFuseTest, AGroupGivenUpInStepOneLeavesNothingToTheNext) {
  MemDiskTraits traits;
  traits.hardLinks = false;
  testing::MemDisk disk(traits, SyncReach::kEachFile);
  disk.addFile("/main/A/x.sid", "old x");
  disk.addFile("/main/A/y.sid", "old y");
  disk.addDirectory("/main/update");
  JournalFile journal(disk, JournalPlace("../"));
  ASSERT_TRUE(startJournal(journal, 1));
  GroupCommit commit(disk, disk, journal, "/main");
  JournalRecord start = groupStartAt(2);
  GroupCommit::Failure failure;

  OverlayDisk first(disk, "/main/update");
  writeFile(first, "../A/x.sid", "new x");
  disk.failWhen([](const std::string& call, const std::string& path) {
    return call == "createFile" && path.find("new-") != std::string::npos ? FsError::kNoSpace : FsError::kNone;
  });
  std::uint64_t nextKept = journal.nextKept();
  EXPECT_FALSE(commit.commit(first, start, failure));
  EXPECT_EQ(failure.error, FsError::kNoSpace);
  disk.failWhen({});
  ASSERT_EQ(dropUnrecorded(disk, journal.place(), nextKept), FsError::kNone);

  OverlayDisk second(disk, "/main/update");
  writeFile(second, "../A/y.sid", "new y");
  start.numbers[0] = 3;
  ASSERT_TRUE(commit.commit(second, start, failure)) << failure.path;
  EXPECT_EQ(disk.contents("/main/A/x.sid"), "old x");
  EXPECT_EQ(disk.contents("/main/A/y.sid"), "new y");
}

// Above a FUSE driver that folds case, the kernel still finds an entry under
// a spelling it met before, after an earlier group removed the entry under
// its own name. A group that makes a directory under that spelling must take
// the name as free, as the listing tells, and not keep a file that is gone.
TEST(GroupCommitFuseTest, ASpellingTheKernelStillKnowsAfterItsEntryWentIsFree) {
  MemDiskTraits traits;
  traits.hardLinks = false;
  traits.caseFolding = true;
  MemDisk disk(traits, SyncReach::kEachFile);
  disk.addFile("/main/A/Npo.sid", "old");
  disk.addDirectory("/main/update");
  testing::RememberedSpellings fuse(disk, "/main/update");
  JournalFile journal(disk, JournalPlace("../"));
  ASSERT_TRUE(startJournal(journal, 1));
  ASSERT_TRUE(testing::removeUnderStoredName(fuse, "/main/A/NPO.SID", "/main/A/Npo.sid"));

  OverlayDisk overlay(fuse, "/main/update");
  overlay.watchForDoubts(true);
  ASSERT_EQ(overlay.makeDirectory("../A/NPO.SID"), FsError::kNone);
  GroupCommit commit(fuse, disk, journal, "/main");
  GroupCommit::Failure failure;
  ASSERT_TRUE(commit.commit(overlay, groupStartAt(2), failure)) << failure.path;
  EXPECT_EQ(collectionTree(disk), "/main/A/\n/main/A/NPO.SID/\n/main/update/\n");
  EXPECT_EQ(Scene::takeBackOn(disk), 0);
  EXPECT_EQ(collectionTree(disk), "/main/A/\n/main/update/\n");
}

// A group given up in step 1 because a sync failed there has made a
// subdirectory of the journal directory whose name it had not stored yet. The
// next group keeps its old version in that subdirectory: a power loss after
// its commit must still leave a journal that takes it back whole, the kept
// old version included, although the next group finds the subdirectory
// made.
TEST(GroupCommitFuseTest, ASubdirectoryMadeByAGroupGivenUpOnASyncIsStoredForTheNext) {
  MemDisk disk({}, SyncReach::kEachFile);
  disk.addFile("/main/A/x.sid", "old x");
  disk.addFile("/main/A/y.sid", "old y");
  disk.addDirectory("/main/update");
  const std::string before = collectionTree(disk);
  JournalFile journal(disk, JournalPlace("../"));
  ASSERT_TRUE(startJournal(journal, 1));
  GroupCommit commit(disk, disk, journal, "/main");
  JournalRecord start = groupStartAt(2);
  GroupCommit::Failure failure;

  OverlayDisk first(disk, "/main/update");
  writeFile(first, "../A/x.sid", "new x");
  disk.failWhen([](const std::string& call, const std::string& path) {
    bool staged = (call == "sync" || call == "syncFile") && path.find("new-") != std::string::npos;
    return staged ? FsError::kIo : FsError::kNone;
  });
  std::uint64_t nextKept = journal.nextKept();
  EXPECT_FALSE(commit.commit(first, start, failure));
  EXPECT_EQ(failure.error, FsError::kIo);
  disk.failWhen({});
  ASSERT_EQ(dropUnrecorded(disk, journal.place(), nextKept), FsError::kNone);

  OverlayDisk second(disk, "/main/update");
  writeFile(second, "../A/y.sid", "new y");
  start.numbers[0] = 3;
  ASSERT_TRUE(commit.commit(second, start, failure)) << failure.path;
  for (std::uint64_t seed = 0; seed < 16; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::unique_ptr<MemDisk> image = disk.crashImage(testing::CrashModel::kNamesMayBeLost, seed);
    EXPECT_EQ(Scene::takeBackOn(*image), 0);
    EXPECT_EQ(collectionTree(*image), before);
  }
}

// What a power loss before the records leaves in the journal directory goes,
// in this release's subdirectories and where the previous release kept its
// files (directly in the journal directory) alike; what records name stays.
TEST(DropUnrecordedTest, RemovesWhatNoRecordNamesInEitherLayout) {
  MemDisk disk;
  disk.addFile("/main/.zoma-journal/journal", "records");
  // The previous release's layout.
  disk.addFile("/main/.zoma-journal/1", "recorded");
  disk.addFile("/main/.zoma-journal/7", "unrecorded");
  disk.addFile("/main/.zoma-journal/new-2", "staged");
  // This release's.
  disk.addFile("/main/.zoma-journal/kept-0/2", "recorded");
  disk.addFile("/main/.zoma-journal/kept-0/255", "unrecorded");
  disk.addFile("/main/.zoma-journal/kept-1/256", "unrecorded");
  disk.addFile("/main/.zoma-journal/new-0/1", "staged");
  disk.addFile("/main/.zoma-journal/x.tmp", "temporary");
  EXPECT_EQ(dropUnrecorded(disk, JournalPlace("../"), 5), FsError::kNone);
  EXPECT_EQ(disk.tree(),
            "/main/\n/main/.zoma-journal/\n/main/.zoma-journal/1=recorded\n/main/.zoma-journal/journal=records\n"
            "/main/.zoma-journal/kept-0/\n/main/.zoma-journal/kept-0/2=recorded\n/main/.zoma-journal/kept-1/\n"
            "/main/.zoma-journal/new-0/\n/main/update/\n");
}

// Kept files are spread over subdirectories of 256, and found where the
// previous release kept them when they are not there.
TEST(JournalPlaceTest, KeptFilesLieInSubdirectoriesAndOldOnesAreFound) {
  JournalPlace place("../");
  EXPECT_EQ(place.kept(1), "../.zoma-journal/kept-0/1");
  EXPECT_EQ(place.kept(255), "../.zoma-journal/kept-0/255");
  EXPECT_EQ(place.kept(256), "../.zoma-journal/kept-1/256");
  EXPECT_EQ(place.staged(3), "../.zoma-journal/new-0/3");
  MemDisk disk;
  disk.addFile("/main/.zoma-journal/4", "old layout");
  disk.addFile("/main/.zoma-journal/kept-0/5", "new layout");
  EXPECT_EQ(findKept(disk, place, 4), "../.zoma-journal/4");
  EXPECT_EQ(findKept(disk, place, 5), "../.zoma-journal/kept-0/5");
  EXPECT_EQ(findKept(disk, place, 6), "../.zoma-journal/kept-0/6");
}

}  // namespace
}  // namespace zoma

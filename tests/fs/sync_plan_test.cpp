// What a step's plan syncs, and when, on each kind of drive: the calls that
// reach the disk, in order, for the same step written three ways.
#include "fs/sync_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fs/forwarding_disk.h"
#include "testing/mem_disk.h"

namespace zoma::testing {
namespace {

// Logs every sync and every finish of a file, in order; the sync of
// failingPath by its path fails.
class SyncLog : public ForwardingDisk {
 public:
  using ForwardingDisk::ForwardingDisk;

  std::unique_ptr<OutputFile> createFile(const char* path, Permissions mode, bool exclusive,
                                         FsStatus& error) override {
    std::unique_ptr<OutputFile> file = ForwardingDisk::createFile(path, mode, exclusive, error);
    return file ? std::make_unique<Logged>(std::move(file), path, log) : nullptr;
  }
  FsStatus syncFile(const char* path) override {
    log.push_back(std::string("syncFile ") + path);
    return FsStatus(path == failingPath ? FsError::kIo : FsError::kNone, path);
  }
  FsStatus syncDirectory(const char* path) override {
    log.push_back(std::string("syncDirectory ") + path);
    return {};
  }
  FsStatus syncFileSystem(const char* path) override {
    log.push_back(std::string("syncFileSystem ") + path);
    return {};
  }

  std::vector<std::string> log;
  std::string failingPath;

 private:
  class Logged : public OutputFile {
   public:
    Logged(std::unique_ptr<OutputFile> file, std::string path, std::vector<std::string>& log)
        : file_(std::move(file)), path_(std::move(path)), log_(log) {}
    bool write(const Block* blocks, int count) override { return file_->write(blocks, count); }
    void takeOwnerAndMode(const EntryStatus& like) override { file_->takeOwnerAndMode(like); }
    bool sync() override {
      log_.push_back("sync " + path_);
      return file_->sync();
    }
    bool finish() override {
      log_.push_back("finish " + path_);
      return file_->finish();
    }
    FsStatus error() const override { return file_->error(); }

   private:
    std::unique_ptr<OutputFile> file_;
    std::string path_;
    std::vector<std::string>& log_;
  };
};

// Writes the step: the error file stored, two new files in the journal
// directory, each stored and finished as the group commit does, then the
// plan stored.
std::vector<std::string> writeStep(SyncLog& disk, SyncPlan& plan) {
  FsStatus error;
  std::unique_ptr<OutputFile> errors = disk.createFile("/main/update/Errors.zom", 0644, false, error);
  EXPECT_TRUE(plan.storeWritten({errors.get(), "/main/update/Errors.zom", {}}));
  for (const char* name : {"/main/J/new-0/1", "/main/J/new-0/2"}) {
    std::unique_ptr<OutputFile> out = disk.createFile(name, 0600, false, error);
    EXPECT_TRUE(out->write("tune", 4));
    EXPECT_TRUE(plan.storeFile(*out, name, std::string(name) + " shown"));
    EXPECT_TRUE(out->finish());
    plan.noteEntryOf(name);
  }
  disk.log.push_back("store");
  std::string failed;
  EXPECT_EQ(plan.store(failed), FsError::kNone);
  EXPECT_TRUE(errors->finish());
  return disk.log;
}

struct Drive {
  const char* name;
  SyncReach reach;
  SyncPlan::Files files;
  std::vector<std::string> log;
};

class SyncPlanTest : public ::testing::TestWithParam<Drive> {};

TEST_P(SyncPlanTest, StoresEachFileBeforeTheStepEndsAndEachDirectoryOnce) {
  MemDisk mem;
  mem.addDirectory("/main/update");
  mem.addDirectory("/main/J/new-0");
  SyncLog disk(mem);
  SyncPlan plan(disk, GetParam().reach, "/main", GetParam().files);
  EXPECT_THAT(writeStep(disk, plan), ::testing::ElementsAreArray(GetParam().log));
}

INSTANTIATE_TEST_SUITE_P(
    Drives, SyncPlanTest,
    ::testing::Values(
        Drive{"Kernel", SyncReach::kWholeFileSystem, SyncPlan::kGathered,
              {"finish /main/J/new-0/1", "finish /main/J/new-0/2", "store", "syncFileSystem /main",
               "finish /main/update/Errors.zom"}},
        // Each file synced as it is finished: the per-change path, where the
        // record that relies on a file follows at once.
        Drive{"FuseAtOnce", SyncReach::kEachFile, SyncPlan::kAtOnce,
              {"sync /main/update/Errors.zom", "sync /main/J/new-0/1", "finish /main/J/new-0/1",
               "sync /main/J/new-0/2", "finish /main/J/new-0/2", "store", "syncDirectory /main/J/new-0",
               "syncDirectory /main/update", "finish /main/update/Errors.zom"}},
        // Every file written first, then all synced, the files before the
        // directories whose entries name them.
        Drive{"FuseGathered", SyncReach::kEachFile, SyncPlan::kGathered,
              {"finish /main/J/new-0/1", "finish /main/J/new-0/2", "store", "sync /main/update/Errors.zom",
               "syncFile /main/J/new-0/1", "syncFile /main/J/new-0/2", "syncDirectory /main/J/new-0",
               "syncDirectory /main/update", "finish /main/update/Errors.zom"}}),
    [](const ::testing::TestParamInfo<Drive>& info) { return std::string(info.param.name); });

TEST(SyncPlanGatheredTest, AFileThatCannotBeSyncedIsNamedAsShownAndStopsTheStep) {
  MemDisk mem;
  mem.addDirectory("/main/J/new-0");
  SyncLog disk(mem);
  disk.failingPath = "/main/J/new-0/1";
  SyncPlan plan(disk, SyncReach::kEachFile, "/main", SyncPlan::kGathered);
  for (const char* name : {"/main/J/new-0/1", "/main/J/new-0/2"}) {
    FsStatus error;
    std::unique_ptr<OutputFile> out = disk.createFile(name, 0600, false, error);
    ASSERT_TRUE(plan.storeFile(*out, name, std::string("../A/") + (name + 14) + ".sid"));
    ASSERT_TRUE(out->finish());
    plan.noteEntryOf(name);
  }
  std::string failed;
  EXPECT_EQ(plan.store(failed), FsError::kIo);
  EXPECT_EQ(failed, "../A/1.sid");
  // Nothing after the failure is synced: the step is not stored.
  EXPECT_THAT(disk.log, ::testing::Not(::testing::Contains("syncFile /main/J/new-0/2")));
  EXPECT_THAT(disk.log, ::testing::Not(::testing::Contains("syncDirectory /main/J/new-0")));
}

// A step given up (a group whose commit failed) leaves nothing to the next
// step's store: not its files, which the run drops, nor its error file, which
// the run closes and opens again; nor does a step whose store failed.
TEST(SyncPlanGatheredTest, AStepGivenUpOrFailedLeavesNothingToTheNext) {
  MemDisk mem;
  mem.addDirectory("/main/update");
  mem.addDirectory("/main/J/new-0");
  SyncLog disk(mem);
  SyncPlan plan(disk, SyncReach::kEachFile, "/main", SyncPlan::kGathered);
  auto gather = [&](const char* name) {
    FsStatus error;
    std::unique_ptr<OutputFile> out = disk.createFile(name, 0600, false, error);
    EXPECT_TRUE(plan.storeFile(*out, name, name));
    EXPECT_TRUE(out->finish());
    plan.noteEntryOf(name);
  };
  {
    FsStatus error;
    std::unique_ptr<OutputFile> errors = disk.createFile("/main/update/Errors.zom", 0644, false, error);
    EXPECT_TRUE(plan.storeWritten({errors.get(), "/main/update/Errors.zom", {}}));
    gather("/main/J/new-0/1");
    plan.forget();
  }
  gather("/main/J/new-0/2");
  disk.log.clear();
  std::string failed;
  EXPECT_EQ(plan.store(failed), FsError::kNone);
  EXPECT_THAT(disk.log, ::testing::ElementsAre("syncFile /main/J/new-0/2", "syncDirectory /main/J/new-0"));

  disk.failingPath = "/main/J/new-0/3";
  gather("/main/J/new-0/3");
  EXPECT_EQ(plan.store(failed), FsError::kIo);
  disk.log.clear();
  EXPECT_EQ(plan.store(failed), FsError::kNone);
  EXPECT_THAT(disk.log, ::testing::IsEmpty());
}

}  // namespace
}  // namespace zoma::testing

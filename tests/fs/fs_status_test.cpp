/*
 * Checks that a failed file operation tells its kind and the path it was given, and that both
 * survive a layer of disk put over another. The first tests take the status by itself: success,
 * equality and text. The others run operations through a wrapping disk above an in-memory one,
 * first with a planted fault and then with failures that arise by themselves. Small helpers reduce
 * calls that yield streams or bytes to a plain status, so that one table can hold them all.
 */
#include "fs/fs_status.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "fs/cache/caching_disk.h"
#include "fs/disk.h"
#include "fs/switch_disk.h"
#include "testing/counting_disk.h"
#include "testing/mem_disk.h"
#include "testing/no_sync_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;

TEST(FsStatusTest, SuccessHoldsNoPath) {
  FsStatus ok;
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.kind(), FsError::kNone);
  EXPECT_EQ(ok, FsError::kNone);
  EXPECT_TRUE(ok.path().empty());
  EXPECT_EQ(ok.text(), "no error");
  // A kind of kNone is success whatever path comes with it.
  FsStatus named(FsError::kNone, "../A/x.sid");
  EXPECT_TRUE(named.ok());
  // The path is dropped on construction, not just hidden from text(), which is why this status
  // also equals the default one.
  EXPECT_TRUE(named.path().empty());
  EXPECT_EQ(named, ok);
}

TEST(FsStatusTest, AFailureHoldsItsKindAndPath) {
  FsStatus full(FsError::kNoSpace, "../.zoma-journal/new-52/1");
  EXPECT_FALSE(full.ok());
  EXPECT_EQ(full.kind(), FsError::kNoSpace);
  EXPECT_EQ(full.path(), "../.zoma-journal/new-52/1");
  // It reads as its kind, either way round, and as no other.
  EXPECT_TRUE(full == FsError::kNoSpace);
  EXPECT_TRUE(FsError::kNoSpace == full);
  EXPECT_TRUE(full != FsError::kIo);
  EXPECT_TRUE(full != FsError::kNone);
  // Two statuses are equal when both kind and path are.
  EXPECT_EQ(full, FsStatus(FsError::kNoSpace, "../.zoma-journal/new-52/1"));
  EXPECT_NE(full, FsStatus(FsError::kNoSpace, "../update/Update62.zom"));
  EXPECT_NE(full, FsStatus(FsError::kIo, "../.zoma-journal/new-52/1"));
}

TEST(FsStatusTest, TextNamesThePathAndWhatTheKindMeans) {
  const struct {
    FsError kind;
    const char* text;
  } cases[] = {
      {FsError::kNotFound, "A/x.sid: not found"},
      {FsError::kExists, "A/x.sid: it already exists"},
      {FsError::kNotSupported, "A/x.sid: the file system does not support it"},
      {FsError::kNoSpace, "A/x.sid: the drive is full"},
      {FsError::kDenied, "A/x.sid: permission denied"},
      {FsError::kNotEmpty, "A/x.sid: the directory is not empty"},
      {FsError::kIo, "A/x.sid: input/output error"},
  };
  for (const auto& c : cases) {
    FsStatus status(c.kind, "A/x.sid");
    EXPECT_EQ(status.text(), c.text);
    std::ostringstream printed;
    // GoogleTest uses PrintTo() to show a value in a failed expectation, so such messages read
    // like text().
    PrintTo(status, &printed);
    EXPECT_EQ(printed.str(), c.text);
  }
}

// Every call of the seam that fails, as a layer above a disk that fails it
// sees it: the status names the path the call was given (a rename or link:
// from), however many disks lie between.
struct LayeredCall {
  const char* call;  // as MemDisk::failCall names it
  // Takes the disk as an argument because the layer under test is built anew for each case.
  std::function<FsStatus(Disk&)> run;
  const char* path;
};

// The stream is closed unused on return. The status stays at success unless createFile() sets it.
FsStatus created(Disk& disk, const char* path) {
  FsStatus error;
  std::unique_ptr<OutputFile> out = disk.createFile(path, 0644, false, error);
  return error;
}

// The failure has two sources: until the file is open it is in the argument, afterwards in the
// stream's own error(). Both must name the path given to createFile().
FsStatus written(Disk& disk, const char* path) {
  FsStatus error;
  std::unique_ptr<OutputFile> out = disk.createFile(path, 0644, false, error);
  if (!out) return error;
  if (!out->write("x", 1)) return out->error();
  return out->finish() ? FsStatus() : out->error();
}

// Writes nothing, so that after a successful open a failure can come just from finish().
FsStatus finished(Disk& disk, const char* path) {
  FsStatus error;
  std::unique_ptr<OutputFile> out = disk.createFile(path, 0644, false, error);
  if (!out) return error;
  return out->finish() ? FsStatus() : out->error();
}

FsStatus opened(Disk& disk, const char* path) {
  FsStatus error;
  std::unique_ptr<InputFile> in = disk.openInput(path, error);
  return error;
}

FsStatus appended(Disk& disk, const char* path) {
  FsStatus error;
  std::unique_ptr<OutputFile> out = disk.openToAppend(path, 0, error);
  return error;
}

// The returned bool is ignored because the status tells the same and the path as well.
FsStatus readWhole(Disk& disk, const char* path) {
  std::string bytes;
  FsStatus error;
  (void)readWholeFile(disk, path, bytes, INT64_MAX, &error);
  return error;
}

// Calls with two paths expect the first, the source. /main/A holds x.sid, so removing it would
// fail as not empty even without a fault; the kDenied expected below shows that the planted fault
// is what came up. openInput appears twice, called directly and through readWholeFile().
const LayeredCall kCalls[] = {
    {"makeDirectory", [](Disk& d) { return d.makeDirectory("/main/B"); }, "/main/B"},
    {"removeDirectory", [](Disk& d) { return d.removeDirectory("/main/A"); }, "/main/A"},
    {"removeFile", [](Disk& d) { return d.removeFile("/main/A/x.sid"); }, "/main/A/x.sid"},
    {"rename", [](Disk& d) { return d.rename("/main/A/x.sid", "/main/A/y.sid"); }, "/main/A/x.sid"},
    {"renameNoReplace", [](Disk& d) { return d.renameNoReplace("/main/A/x.sid", "/main/A/y.sid"); },
     "/main/A/x.sid"},
    {"link", [](Disk& d) { return d.link("/main/A/x.sid", "/main/A/y.sid"); }, "/main/A/x.sid"},
    {"createFile", [](Disk& d) { return created(d, "/main/A/new.sid"); }, "/main/A/new.sid"},
    {"write", [](Disk& d) { return written(d, "/main/A/new.sid"); }, "/main/A/new.sid"},
    {"finish", [](Disk& d) { return finished(d, "/main/A/new.sid"); }, "/main/A/new.sid"},
    {"openInput", [](Disk& d) { return opened(d, "/main/A/x.sid"); }, "/main/A/x.sid"},
    {"openInput", [](Disk& d) { return readWhole(d, "/main/A/x.sid"); }, "/main/A/x.sid"},
    {"openToAppend", [](Disk& d) { return appended(d, "/main/A/x.sid"); }, "/main/A/x.sid"},
};

TEST(FsStatusTest, EveryLayerPassesUpThePathOfTheFailingCall) {
  const struct {
    const char* name;
    // The layer refers to the disk it is given and does not own it, so that disk must outlive it.
    std::function<std::unique_ptr<Disk>(Disk&)> over;
  } layers[] = {
      {"none", [](Disk& d) { return std::make_unique<ForwardingDisk>(d); }},
      {"switch", [](Disk& d) { return std::make_unique<SwitchDisk>(d); }},
      {"cache", [](Disk& d) { return std::make_unique<CachingDisk>(d); }},
      {"counting", [](Disk& d) { return std::make_unique<testing::CountingDisk>(d); }},
      {"no sync", [](Disk& d) { return std::make_unique<testing::NoSyncDisk>(d); }},
  };
  for (const auto& layer : layers) {
    for (const LayeredCall& call : kCalls) {
      SCOPED_TRACE(std::string(layer.name) + ": " + call.call);
      // A fresh disk for each of the 5 x 12 = 60 pairs, because the calls change files and a fault
      // is planted for one call.
      MemDisk disk;
      disk.addFile("/main/A/x.sid", "tune");
      // The fault is planted in the lowest disk while the call is made on the top one, so kind and
      // path have to come up through the layer.
      disk.failCall(call.call, 1, FsError::kDenied);
      // Declared after disk and so destroyed before it.
      std::unique_ptr<Disk> top = layer.over(disk);
      FsStatus status = call.run(*top);
      EXPECT_EQ(status.kind(), FsError::kDenied);
      EXPECT_EQ(status.path(), call.path);
    }
  }
}

// Without a planted fault, failures the disks find themselves name the path
// too: a rename of nothing names what is missing, and a full drive the file
// being written.
TEST(FsStatusTest, FailuresFoundByTheDiskNameThePath) {
  MemDisk disk;
  disk.addFile("/main/A/x.sid", "tune");
  CachingDisk cache(disk);
  // Neither name exists, and the status names the source. The rename changes nothing, so x.sid is
  // still there to make the next call fail as not empty.
  EXPECT_EQ(cache.rename("/main/A/none.sid", "/main/A/y.sid"), FsStatus(FsError::kNotFound, "/main/A/none.sid"));
  EXPECT_EQ(cache.removeDirectory("/main/A"), FsStatus(FsError::kNotEmpty, "/main/A"));
  EXPECT_EQ(cache.makeDirectory("/main/A"), FsStatus(FsError::kExists, "/main/A"));
  // With no room at all, written() may be stopped at any of its steps; whichever it is, the status
  // has to name the new file.
  disk.limitSpace(0);
  EXPECT_EQ(written(cache, "/main/A/new.sid"), FsStatus(FsError::kNoSpace, "/main/A/new.sid"));
}

}  // namespace
}  // namespace zoma

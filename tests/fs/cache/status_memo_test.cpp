/*
 * Checks a memo that spares repeated status queries of directories while one item is worked on.
 * Queries pass through a counting layer above an in-memory disk, so the count shows whether an
 * answer came from the memo or from the disk. beginItem() starts a span in which answers are
 * reused, markChanged() and forget() withdraw them, and carryOver() lets chosen ones live on into
 * the next item.
 */
#include "fs/cache/status_memo.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/counting_disk.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

// Directories that tell their identity and times, and a counter of the
// status queries that reach them.
struct Scene {
  Scene() {
    disk.addFile("/main/A/B/tune.sid", "x");
    // Forty directories are eight more than the 32 the memo has room for.
    for (int i = 0; i < 40; ++i) disk.addDirectory("/main/D" + std::to_string(i));
  }
  int queries(const std::string& path) const { return counting.statusesOf(path); }
  testing::MemDisk disk;
  // Wraps disk, so it is declared after it; members are built in order of declaration.
  testing::CountingDisk counting{disk};
  StatusMemo memo;
};

TEST(StatusMemoTest, EveryStatusIsReadUntilTheFirstItem) {
  Scene scene;
  for (int round = 0; round < 3; ++round) EXPECT_EQ(scene.memo.statusOf(scene.counting, "../A").kind, EntryKind::kDirectory);
  EXPECT_EQ(scene.queries("../A"), 3);
  EXPECT_EQ(scene.memo.find("../A"), nullptr);
}

TEST(StatusMemoTest, DirectoryStatusesAreReadOncePerItem) {
  Scene scene;
  EntryStatus direct = scene.disk.status("../A/B", true);
  // Two items of three rounds: the directory is read once per item, which makes 2, and the file
  // each time, which makes 6.
  for (int item = 0; item < 2; ++item) {
    scene.memo.beginItem();
    for (int round = 0; round < 3; ++round) {
      EntryStatus status = scene.memo.statusOf(scene.counting, "../A/B");
      EXPECT_EQ(status.inode, direct.inode);
      scene.memo.statusOf(scene.counting, "../A/B/tune.sid");  // a file: read every time
    }
  }
  EXPECT_EQ(scene.queries("../A/B"), 2);
  EXPECT_EQ(scene.queries("../A/B/tune.sid"), 6);
  // A disk that tells no identity of its directories: read every time.
  testing::MemDiskTraits noIdentities;
  noIdentities.identities = false;
  testing::MemDisk memory(noIdentities);
  testing::CountingDisk counting(memory);
  StatusMemo memo;
  memo.beginItem();
  for (int round = 0; round < 3; ++round) memo.statusOf(counting, "..");
  EXPECT_EQ(counting.statusesOf(".."), 3);
}

TEST(StatusMemoTest, ADirectoryTheToolChangesIsReadAgain) {
  Scene scene;
  scene.memo.beginItem();
  EntryStatus read = scene.memo.statusOf(scene.counting, "../A");
  EntryStatus known;
  // True means that the memo held a status for the path; it is handed out as last read, before the
  // change.
  EXPECT_TRUE(scene.memo.markChanged("../A", known));
  EXPECT_EQ(known.inode, read.inode);
  EXPECT_FALSE(scene.memo.markChanged("../A/B", known));  // never read
  // The first of these two calls goes to the disk and the second is answered from the memo. With
  // the read before the change that makes 2.
  scene.memo.statusOf(scene.counting, "../A");
  scene.memo.statusOf(scene.counting, "../A");
  EXPECT_EQ(scene.queries("../A"), 2);
  // Forgotten: everything is read again.
  scene.memo.statusOf(scene.counting, "..");
  scene.memo.forget();
  scene.memo.statusOf(scene.counting, "..");
  EXPECT_EQ(scene.queries(".."), 2);
}

TEST(StatusMemoTest, BeyondThirtyTwoDirectoriesTheOthersAreReadEachTime) {
  Scene scene;
  scene.memo.beginItem();
  // The first 32 directories keep their places, so the second round reads just D32 to D39 again.
  // Were the oldest thrown out instead, all forty would be read twice.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i) scene.memo.statusOf(scene.counting, ("../D" + std::to_string(i)).c_str());
  }
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(scene.queries("../D" + std::to_string(i)), i < 32 ? 1 : 2);
  }
}

TEST(StatusMemoTest, StatusesCarriedOverAreTrustedUntilForgotten) {
  Scene scene;
  scene.memo.beginItem();
  for (const char* path : {"..", "../A", "../A/B"}) scene.memo.statusOf(scene.counting, path);
  EntryStatus changed;
  (void)scene.memo.markChanged("../A/B", changed);
  std::string asked;
  // The callback is asked in the order of first reading, and true keeps the status. Its condition
  // also checks timing: ".." is not yet carried while it is being asked about, but is by the time
  // "../A/B" comes up.
  scene.memo.carryOver([&](const StatusMemo::Seen& seen) {
    asked += seen.path + (seen.current ? " " : "(changed) ");
    return seen.path != "../A" && scene.memo.carried("..") == (seen.path != "..");
  });
  EXPECT_EQ(asked, ".. ../A ../A/B(changed) ");
  EXPECT_TRUE(scene.memo.carried(".."));
  EXPECT_FALSE(scene.memo.carried("../A"));
  EXPECT_TRUE(scene.memo.carried("../A/B"));
  int carried = 0;
  scene.memo.forEachCarried([&](const EntryStatus&) { ++carried; });
  // ".." and "../A/B" were kept, the latter although it was marked as changed.
  EXPECT_EQ(carried, 2);

  scene.memo.beginItem();
  // ".." is answered from what was carried over and stays at 1 query; "../A" was turned down and
  // is read a second time.
  for (const char* path : {"..", "../A"}) scene.memo.statusOf(scene.counting, path);
  EXPECT_EQ(scene.queries(".."), 1);
  EXPECT_EQ(scene.queries("../A"), 2);
  scene.memo.forget();
  EXPECT_FALSE(scene.memo.carried(".."));
  scene.memo.beginItem();
  scene.memo.statusOf(scene.counting, "..");
  EXPECT_EQ(scene.queries(".."), 2);
}

}  // namespace
}  // namespace zoma

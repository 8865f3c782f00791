#include "journal/group_commit.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;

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
  dropUnrecorded(disk, JournalPlace("../"), 5);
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

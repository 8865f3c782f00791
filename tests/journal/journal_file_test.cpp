#include "journal/journal_file.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;

const JournalPlace kPlace("../");

// After a journal could not be started, no journal is left to be taken for
// the run's: the directory goes, or where it cannot, it is marked.
TEST(JournalFileTest, ARunWithoutItsJournalLeavesNoneBehind) {
  const struct {
    const char* name;
    bool removalFails;  // of the directory
    bool markFails;     // the mark's creation
    bool left;          // leaveNoJournal's result
    bool directoryThere;
    bool marked;
  } cases[] = {
      {"removed", false, false, true, false, false},
      {"marked", true, false, true, true, true},
      {"neither", true, true, false, true, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    MemDisk disk;
    disk.addFile("/main/.zoma-journal/journal", "a first record cut sh");
    if (k.removalFails) disk.failCall("removeDirectory", 1, FsError::kDenied);
    if (k.markFails) disk.failCall("createFile", 1, FsError::kDenied);
    EXPECT_EQ(leaveNoJournal(disk, kPlace), k.left);
    EXPECT_EQ(disk.exists("/main/.zoma-journal"), k.directoryThere);
    EXPECT_EQ(ranWithoutJournal(disk, kPlace), k.marked);
    // The mark is no journal of a run that was stopped while starting it.
    if (k.marked) {
      EXPECT_FALSE(journalNeverStarted(disk, kPlace.directory()));
    }
  }
}

TEST(JournalFileTest, TheMarkOfAnUndoKeepsTheUpdatesFinish) {
  MemDisk disk;
  disk.addDirectory("/main/.zoma-journal");
  JournalRecord finish;
  EXPECT_FALSE(undoBegun(disk, kPlace, finish));

  JournalRecord recorded;
  recorded.type = JournalRecord::kFinish;
  recorded.numbers[0] = 255;
  recorded.numbers[1] = 3;
  recorded.numbers[2] = 1772719620;
  recorded.counted = true;
  ASSERT_EQ(markUndo(disk, kPlace, &recorded), FsError::kNone);
  ASSERT_TRUE(undoBegun(disk, kPlace, finish));
  EXPECT_EQ(finish.type, JournalRecord::kFinish);
  EXPECT_EQ(finish.numbers[0], 255u);
  EXPECT_EQ(finish.numbers[1], 3u);

  // An update that had not finished leaves an empty mark.
  ASSERT_EQ(markUndo(disk, kPlace, nullptr), FsError::kNone);
  ASSERT_TRUE(undoBegun(disk, kPlace, finish));
  EXPECT_NE(finish.type, JournalRecord::kFinish);

  MemDisk full;
  full.addDirectory("/main/.zoma-journal");
  full.limitSpace(10);
  EXPECT_EQ(markUndo(full, kPlace, &recorded), FsError::kNoSpace);
}

}  // namespace
}  // namespace zoma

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

JournalRecord recordOfType(JournalRecord::Type type) {
  JournalRecord record;
  record.type = type;
  record.path = "update/Update01.zom";
  record.errors = "update/Errors01.zom";
  record.updateNumber = 1;
  return record;
}

// The last record of a run is what undo reads to know the run ended: a
// failure to store it is told, by its kind, and the journal is closed anyway.
TEST(JournalFileTest, ClosingTellsAFinishThatWasNotStored) {
  const struct {
    const char* name;
    const char* call;  // that fails once the journal has started
    FsError error;
    bool written;  // the finish record reached the file, stored or not
  } cases[] = {
      {"stored", "", FsError::kNone, true},
      {"write", "write", FsError::kNoSpace, false},
      {"finish", "finish", FsError::kIo, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    MemDisk disk;
    disk.addDirectory("/main");
    JournalFile journal(disk, kPlace);
    FsStatus error;
    ASSERT_TRUE(journal.start(recordOfType(JournalRecord::kBegin), error));
    if (*k.call != '\0') disk.failCall(k.call, 1, k.error);
    EXPECT_EQ(journal.close(recordOfType(JournalRecord::kFinish)), k.error);
    EXPECT_FALSE(journal.active());
    std::string text = disk.contents("/main/.zoma-journal/journal");
    EXPECT_EQ(text.find(" finish") != std::string::npos, k.written) << text;
  }
  // A journal never started has nothing to close.
  MemDisk disk;
  JournalFile idle(disk, kPlace);
  EXPECT_EQ(idle.close(recordOfType(JournalRecord::kFinish)), FsError::kNone);
}

TEST(JournalFileTest, RemovingTheJournalDirectoryTellsTheFirstFailure) {
  const struct {
    const char* name;
    const char* call;
    FsError error;
    bool gone;
  } cases[] = {
      {"removed", "", FsError::kNone, true},
      {"a file stays", "removeFile", FsError::kDenied, false},
      {"the directory stays", "removeDirectory", FsError::kIo, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    MemDisk disk;
    disk.addFile("/main/.zoma-journal/journal", "j");
    disk.addFile("/main/.zoma-journal/1", "kept");
    if (*k.call != '\0') disk.failCall(k.call, 1, k.error);
    EXPECT_EQ(removeJournalDirectory(disk, kPlace.directory()), k.error);
    EXPECT_EQ(!disk.exists("/main/.zoma-journal"), k.gone);
  }
  MemDisk none;
  none.addDirectory("/main");
  EXPECT_EQ(removeJournalDirectory(none, kPlace.directory()), FsError::kNone);
}

}  // namespace
}  // namespace zoma

// The run's journal as recovery names it: its file and its begin record, on
// a collection in memory.
#include "recovery/run_journal.h"

#include <gtest/gtest.h>

#include "journal/file_hash.h"
#include "journal/journal_format.h"
#include "run/run_state.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;

constexpr char kScript[] = "MKDIR\nNew\n";

TEST(RunJournalTest, TheJournalFileIsInTheMainDirectory) {
  EXPECT_EQ(runJournalFile(), "../.zoma-journal/journal");
}

TEST(RunJournalTest, TheBeginRecordNamesTheScriptByPathSizeAndHash) {
  MemDisk disk;
  RunState state(disk, disk);
  disk.addFile("/main/update/Update07.zom", kScript);
  ASSERT_TRUE(state.scriptPath.append("Update07.zom"));
  ASSERT_TRUE(state.errorsName.append("Errors07.zom"));
  state.updateNumber = 7;
  state.mainDir = "/main";
  JournalRecord begin = beginRecordOf(state);
  EXPECT_EQ(begin.type, JournalRecord::kBegin);
  EXPECT_EQ(begin.path, "update/Update07.zom");
  EXPECT_EQ(begin.errors, "update/Errors07.zom");
  EXPECT_EQ(begin.numbers[2], sizeof kScript - 1);
  EXPECT_EQ(begin.numbers[3], fnv64(kScript));
  EXPECT_EQ(begin.updateNumber, 7);
  // A script the disk cannot read is one of no bytes: a resume then refuses it.
  ASSERT_EQ(disk.removeFile("/main/update/Update07.zom"), FsError::kNone);
  JournalRecord unread = beginRecordOf(state);
  EXPECT_EQ(unread.numbers[2], 0u);
  EXPECT_EQ(unread.numbers[3], kFnvStart);
}

}  // namespace
}  // namespace zoma

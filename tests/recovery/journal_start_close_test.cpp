// The two ends of a run's journal, on a disk in memory: its start and its
// finish. The run as a whole is tested end to end (tests/e2e/journal_test.cpp,
// tests/journal/power_loss_test.cpp).
#include "recovery/journal_start_close.h"

#include <gtest/gtest.h>

#include <string>

#include "journal/journal_file.h"
#include "journal/journal_format.h"
#include "run/late_warnings.h"
#include "run/outcome.h"
#include "run/run_state.h"
#include "testing/captured_output.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::CapturedOutput;
using testing::MemDisk;

constexpr char kScript[] = "MKDIR\nNew\n";

// A run's state as prepareScript leaves it, on a collection in memory whose
// working directory is /main/update.
class JournalStartCloseTest : public ::testing::Test {
 protected:
  JournalStartCloseTest() : state_(disk_, disk_), journal_(disk_, JournalPlace("../")) {
    disk_.addFile("/main/update/Update07.zom", kScript);
    EXPECT_TRUE(state_.scriptPath.append("Update07.zom"));
    EXPECT_TRUE(state_.errorsName.append("Errors07.zom"));
    state_.updateNumber = 7;
    state_.mainDir = "/main";
    state_.journal = &journal_;
  }

  MemDisk disk_;
  RunState state_;
  JournalFile journal_;
};

TEST_F(JournalStartCloseTest, ANewRunStartsItsJournalWithTheBeginRecord) {
  ASSERT_FALSE(startJournal(state_).stops());
  EXPECT_TRUE(journal_.active());
  Journal read;
  std::string problem;
  ASSERT_TRUE(decodeJournal(disk_.contents("/main/.zoma-journal/journal"), read, problem)) << problem;
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.records[0].path, "update/Update07.zom");
  closeJournal(state_, kExitSuccess);
  ASSERT_TRUE(decodeJournal(disk_.contents("/main/.zoma-journal/journal"), read, problem)) << problem;
  EXPECT_TRUE(read.finished());
  EXPECT_EQ(read.records.back().numbers[0], static_cast<std::uint64_t>(kExitSuccess));
  EXPECT_TRUE(lateWarnings().empty());
}

// The finish record that cannot be stored changes nothing of the outcome, but
// the user hears of it at the end.
TEST_F(JournalStartCloseTest, AFinishThatCannotBeStoredIsToldAtTheEnd) {
  ASSERT_FALSE(startJournal(state_).stops());
  disk_.failCall("write", 1, FsError::kNoSpace);
  closeJournal(state_, kExitFailure);
  ASSERT_EQ(lateWarnings().size(), 1u);
  EXPECT_EQ(lateWarnings()[0],
            "Warning: Could not store the end of the journal ``../.zoma-journal/journal'': the drive is full.");
  CapturedOutput err(2);
  tellLateWarnings();
}

}  // namespace
}  // namespace zoma

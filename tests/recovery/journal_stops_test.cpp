// The ways a run stops over its journal: what each says, and whether the
// journal is left for the next run.
#include "recovery/journal_stops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "journal/journal_file.h"
#include "run/outcome.h"
#include "run/run_state.h"
#include "testing/captured_output.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::CapturedOutput;
using testing::MemDisk;

TEST(JournalStopsTest, ARefusalSaysWhatAndHowToGoOn) {
  CapturedOutput out(1), err(2);
  Outcome outcome = refuseJournal("is damaged: line 2 is damaged or out of place.", "Check the collection.");
  EXPECT_TRUE(outcome.stops());
  EXPECT_EQ(outcome.status(), kExitFailure);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(),
            "\nError: The journal ``../.zoma-journal/journal'' is damaged: line 2 is damaged or out of place.\n"
            "Nothing was changed.\nCheck the collection.\n");
}

// A commit that fails past mending names the path as the run does and the
// line its group started at, and lets go of the journal, so that the run's
// close writes no finish and the next run resumes it.
TEST(JournalStopsTest, AStoppedCommitNamesPathAndLineAndLeavesTheJournal) {
  struct Case {
    int groupLine;
    const char* path;
    const char* said;
  } cases[] = {
      {12, "/main/MUSICIANS/A/x.sid",
       "\nError: Could not change ``../MUSICIANS/A/x.sid'': the drive is full.\n"
       "The update stopped at line 12 of ``Update07.zom''.\n"},
      {0, "Errors07.zom",
       "\nError: Could not change ``Errors07.zom'': the drive is full.\n"
       "The update stopped while filing its script.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    MemDisk disk;
    RunState state(disk, disk);
    JournalFile journal(disk, JournalPlace("../"));
    ASSERT_TRUE(state.scriptPath.append("Update07.zom"));
    state.mainDir = "/main";
    state.journal = &journal;
    state.group.start.numbers[0] = static_cast<std::uint64_t>(c.groupLine);
    CapturedOutput out(1), err(2);
    EXPECT_EQ(stopOnCommit(state, {c.path, FsStatus(FsError::kNoSpace, c.path)}), GroupEnd::kStopped);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), std::string(c.said) +
                              "Mend the cause, then run zoma-update again to finish the update, or\n"
                              "zoma-update --undo to take it back.\n");
    EXPECT_EQ(state.journal, nullptr);
  }
}

TEST(JournalStopsTest, OnlyAStoppedGroupStopsTheRun) {
  EXPECT_FALSE(outcomeOf(GroupEnd::kCommitted).stops());
  EXPECT_FALSE(outcomeOf(GroupEnd::kSetBack).stops());
  EXPECT_TRUE(outcomeOf(GroupEnd::kStopped).stops());
  EXPECT_EQ(outcomeOf(GroupEnd::kStopped).status(), kExitFailure);
}

}  // namespace
}  // namespace zoma

// The two ways of committing a run with its journal, and how the run is
// routed between them: a collection in memory, its journal started.
#include "recovery/run_commits.h"

#include <gtest/gtest.h>

#include "fs/overlay/overlay_disk.h"
#include "fs/switch_disk.h"
#include "journal/journal_file.h"
#include "recovery/journal_start_close.h"
#include "run/run_state.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;

// A run's state as startJournal leaves it, route leading to the held changes.
struct StartedRun {
  StartedRun() : staged(disk, "/main/update"), route(staged), state(route, disk), journal(disk, JournalPlace("../")) {
    disk.addFile("/main/update/Update07.zom", "MKDIR\nNew\n");
    EXPECT_TRUE(state.scriptPath.append("Update07.zom"));
    EXPECT_TRUE(state.errorsName.append("Errors07.zom"));
    state.updateNumber = 7;
    state.mainDir = "/main";
    state.route = &route;
    state.staged = &staged;
    state.journal = &journal;
    EXPECT_FALSE(startJournal(state).stops());
  }

  MemDisk disk;
  OverlayDisk staged;
  SwitchDisk route;
  RunState state;
  JournalFile journal;
};

// Where the script's commands go once the commits exist: held until a group
// is committed, or, in a run made change by change, made at once.
TEST(RunCommitsTest, TheRunIsHeldOrChangeByChangeAsAsked) {
  for (bool changeByChange : {false, true}) {
    SCOPED_TRACE(changeByChange ? "change by change" : "grouped");
    StartedRun run;
    RunCommits commits(run.state, run.disk, run.disk, "/main/update", changeByChange);
    EXPECT_NE(run.state.commit, nullptr);
    EXPECT_NE(run.state.direct, nullptr);
    EXPECT_EQ(run.state.goingDirect, changeByChange);
    ASSERT_EQ(run.state.disk.makeDirectory("../New"), FsError::kNone);
    EXPECT_EQ(run.disk.exists("/main/New"), changeByChange);
    EXPECT_EQ(run.staged.changeCount(), changeByChange ? 0u : 1u);
  }
}

// Switching back and forth re-routes the one disk the commands see.
TEST(RunCommitsTest, RouteDirectSwitchesBetweenHeldAndAtOnce) {
  StartedRun run;
  RunCommits commits(run.state, run.disk, run.disk, "/main/update", false);
  routeDirect(run.state, true);
  EXPECT_TRUE(run.state.goingDirect);
  ASSERT_EQ(run.state.disk.makeDirectory("../Now"), FsError::kNone);
  EXPECT_TRUE(run.disk.exists("/main/Now"));
  routeDirect(run.state, false);
  EXPECT_FALSE(run.state.goingDirect);
  ASSERT_EQ(run.state.disk.makeDirectory("../Later"), FsError::kNone);
  EXPECT_FALSE(run.disk.exists("/main/Later"));
  EXPECT_EQ(run.staged.changeCount(), 1u);
}

}  // namespace
}  // namespace zoma

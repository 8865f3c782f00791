// A group whose commit fails, run on a collection in memory the way the
// driver runs the command loop: the group is taken back whole, and its items
// run again change by change come out exactly as in a run made change by
// change from its start: the same records, each once, the same progress
// display, the same collection and the same items in the journal.
#include "recovery/failed_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "recovery/journaled_run.h"
#include "testing/sid_image.h"

namespace zoma {
namespace {

using testing::JournaledResult;
using testing::JournaledRun;

// Items at lines 2, 3 and 5; the last one fails whatever the drive does.
constexpr char kScript[] = "MKDIR\nNew1\nNew2\nDELETE\nGone.sid\n";

// A run of kScript whose makeDirectory calls of the numbers given fail for a
// full drive.
JournaledResult runFaulted(bool changeByChange, int groupItems, const std::vector<int>& failingMkdirs) {
  JournaledRun run(kScript, 5, changeByChange, groupItems);
  run.setBackPath = "/main/New1";
  for (int count : failingMkdirs) run.disk().failCall("makeDirectory", count, FsError::kNoSpace);
  return run.run();
}

// The commit fails on its second new directory, and the re-run's second
// makeDirectory (New2 again) fails as well, so that the failure is the
// item's own in the re-run too; a run change by change meets the fault at
// its own second call. The group fails at an item's start (two items to a
// group) or at the end of the script (one group).
TEST(FailedCommitTest, AGroupWhoseCommitFailsIsTakenBackAndRunAgainAsChangeByChange) {
  JournaledResult alone = runFaulted(true, 0, {2});
  EXPECT_FALSE(alone.pathAtSetBack.has_value());
  EXPECT_EQ(alone.errorCount, 2);
  EXPECT_EQ(alone.errorFile,
            "Line 3, MKDIR: Could not create directory.\n    ../New2\n"
            "Line 5, DELETE: File or directory not found.\n    Gone.sid\n");
  EXPECT_EQ(alone.items.size(), 3u);
  // One progress display, shown up to its end.
  EXPECT_EQ(alone.out.find("Working : "), 0u);
  EXPECT_EQ(alone.out.rfind("Working : "), 0u);
  EXPECT_NE(alone.out.find("100%\n\n"), std::string::npos);
  for (int groupItems : {2, 0}) {
    SCOPED_TRACE(groupItems);
    JournaledResult grouped = runFaulted(false, groupItems, {2, 4});
    ASSERT_TRUE(grouped.pathAtSetBack.has_value());
    EXPECT_FALSE(*grouped.pathAtSetBack) << "the group was not taken back whole";
    EXPECT_TRUE(grouped.journalAsBeforeCommit);
    EXPECT_EQ(grouped.out, alone.out);
    EXPECT_EQ(grouped.errorFile, alone.errorFile);
    EXPECT_EQ(grouped.errorCount, 2);
    EXPECT_EQ(grouped.collection, alone.collection);
    // Each item recorded once, where the error file stood as it started.
    EXPECT_EQ(grouped.items, alone.items);
    EXPECT_EQ(std::count(grouped.records.begin(), grouped.records.end(), "mkdir New1"), 1);
  }
}

// fusefat can neither shrink a file nor make one longer through a descriptor
// opened again. A group whose commit fails in its first step (a new file
// that cannot be staged), or whose item the run doubted, is made again
// without opening the error file or the journal again: here every such
// opening is refused, and the run ends as one made change by change.
TEST(FailedCommitTest, AGroupMadeAgainOpensNeitherErrorFileNorJournalAgain) {
  const struct {
    const char* name;
    const char* script;
    int lines;
    bool stagingFails;
  } cases[] = {
      {"commit failed in its first step", "DELETE\nGone.sid\nREPLACE\nupdate/new.sid\nA/x.sid\nDELETE\nGone2.sid\n",
       7, true},
      // The doubted item's own record, made as the run held it, is dropped.
      {"item doubted", "DELETE\nGone.sid\nTITLE\nA/x.sid\nNew\nMKDIR\nA/x.sid/.\nDELETE\nGone2.sid\n", 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto runOf = [&c](bool changeByChange, bool refuseReopening) {
      JournaledRun run(c.script, c.lines, changeByChange, 0);
      run.disk().addFile("/main/A/x.sid", testing::SidImage().bytes());
      run.disk().addFile("/main/update/new.sid", "new x");
      auto staged = std::make_shared<int>(0);
      bool stagingFails = c.stagingFails;
      run.disk().failWhen([=](const std::string& call, const std::string& path) {
        if (refuseReopening && call == "openToAppend") return FsError::kDenied;
        bool staging = call == "createFile" && path.find("/new-") != std::string::npos;
        return stagingFails && staging && (*staged)++ == 0 ? FsError::kNoSpace : FsError::kNone;
      });
      return run.run();
    };
    JournaledResult alone = runOf(true, false);
    JournaledResult grouped = runOf(false, true);
    EXPECT_TRUE(grouped.pathAtSetBack.has_value());
    EXPECT_EQ(grouped.out, alone.out);
    EXPECT_EQ(grouped.errorFile, alone.errorFile);
    EXPECT_EQ(grouped.errorCount, alone.errorCount);
    EXPECT_EQ(grouped.collection, alone.collection);
  }
}

}  // namespace
}  // namespace zoma

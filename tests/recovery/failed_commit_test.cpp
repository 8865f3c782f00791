// A group whose commit fails, run on a collection in memory the way the
// driver runs the command loop: the group is taken back whole, and its items
// run again change by change come out exactly as in a run made change by
// change from its start: the same records, each once, the same progress
// display, the same collection and the same items in the journal.
#include "recovery/failed_commit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fs/file_ops.h"
#include "fs/overlay/overlay_disk.h"
#include "fs/switch_disk.h"
#include "journal/journal_file.h"
#include "journal/journal_format.h"
#include "recovery/item_groups.h"
#include "recovery/journal_start_close.h"
#include "recovery/run_commits.h"
#include "run/run_state.h"
#include "script/command_loop.h"
#include "script/error_log.h"
#include "script/script_run.h"
#include "testing/captured_output.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::CapturedOutput;
using testing::MemDisk;

// Items at lines 2, 3 and 5; the last one fails whatever the drive does.
constexpr char kScript[] = "MKDIR\nNew1\nNew2\nDELETE\nGone.sid\n";
constexpr char kJournal[] = "/main/.zoma-journal/journal";

// An item record's numbers: the line, the keyword in force, and the error
// file's length and record count as the item starts.
using ItemNumbers = std::array<std::uint64_t, 4>;

// What a run left: what it said, its error file and its count of records,
// the collection without the journal directory, and of the journal the item
// records and the records of New1.
struct RunResult {
  std::string out;
  std::string errorFile;
  int errorCount = 0;
  std::string collection;
  std::vector<ItemNumbers> items;
  int mkdirsOfNew1 = 0;
  // At the moment the run was set back: whether New1, which the failed
  // commit had made, was there, and whether the journal was as before the
  // commit, the group's records cut.
  std::optional<bool> new1AtSetBack;
  bool journalAsBeforeCommit = false;
};

// A run with its journal, as the driver makes it, whose makeDirectory calls
// of the numbers given fail for a full drive.
class FaultedRun : public ItemObserver {
 public:
  FaultedRun(bool changeByChange, int groupItems, std::vector<int> failingMkdirs)
      : staged_(disk_, "/main/update"), route_(staged_), state_(route_, disk_), journal_(disk_, JournalPlace("../")),
        errors_(nullptr, 0), run_(state_.disk, state_.script, errors_, buffer_, 0) {
    disk_.addFile("/main/update/Update07.zom", kScript);
    EXPECT_TRUE(state_.scriptPath.append("Update07.zom"));
    EXPECT_TRUE(state_.errorsName.append("Errors07.zom"));
    state_.updateNumber = 7;
    state_.mainDir = "/main";
    state_.scriptLineCount = 5;
    state_.route = &route_;
    state_.staged = &staged_;
    state_.journal = &journal_;
    state_.run = &run_;
    EXPECT_FALSE(startJournal(state_).stops());
    commits_.emplace(state_, disk_, disk_, "/main/update", changeByChange);
    EXPECT_TRUE(state_.script.open(state_.scriptPath.text()));
    FsError error;
    state_.errorFile = disk_.createFile(state_.errorsName.text(), 0664, false, error);
    errors_.restart(state_.errorFile.get(), 0, 0);
    run_.observer = this;
    policy_.items = groupItems;
    for (int count : failingMkdirs) disk_.failCall("makeDirectory", count, FsError::kNoSpace);
  }

  ItemStart itemStarts(int line, int keyword, const ErrorLog& errors) override {
    std::string journalBefore = disk_.contents(kJournal);
    GroupEnd end = zoma::itemStarts(state_, policy_, line, keyword, errors);
    EXPECT_NE(end, GroupEnd::kStopped);
    if (end == GroupEnd::kSetBack) noteSetBack(journalBefore);
    return end == GroupEnd::kCommitted ? ItemStart::kRun : ItemStart::kSetBack;
  }

  // Runs the script to its end and commits what is held, running on from
  // where a commit at the end set the run back, as the driver does.
  RunResult run() {
    CapturedOutput out(1);
    for (int rounds = 0; rounds < 3; ++rounds) {
      EXPECT_TRUE(runScript(run_, state_.scriptLineCount));
      std::string journalBefore = disk_.contents(kJournal);
      GroupEnd end = commitGroup(state_);
      if (end != GroupEnd::kSetBack) {
        EXPECT_EQ(end, GroupEnd::kCommitted);
        break;
      }
      noteSetBack(journalBefore);
    }
    EXPECT_TRUE(state_.errorFile->finish());
    result_.out = out.text();
    result_.errorFile = disk_.contents("/main/update/Errors07.zom");
    result_.errorCount = errors_.count();
    readJournal();
    EXPECT_EQ(disk_.removeFile("../.zoma-journal/journal"), FsError::kNone);
    EXPECT_EQ(disk_.removeDirectory("../.zoma-journal"), FsError::kNone);
    result_.collection = disk_.tree();
    return result_;
  }

 private:
  // journalBefore: the journal as it was before the commit that failed.
  void noteSetBack(const std::string& journalBefore) {
    result_.new1AtSetBack = disk_.exists("/main/New1");
    result_.journalAsBeforeCommit = disk_.contents(kJournal) == journalBefore;
  }

  void readJournal() {
    Journal read;
    std::string problem;
    ASSERT_TRUE(decodeJournal(disk_.contents(kJournal), read, problem)) << problem;
    for (const JournalRecord& record : read.records) {
      if (record.type == JournalRecord::kItem)
        result_.items.push_back({record.numbers[0], record.numbers[1], record.numbers[2], record.numbers[3]});
      if (record.type == JournalRecord::kMkdir && record.path == "New1") ++result_.mkdirsOfNew1;
    }
  }

  MemDisk disk_;
  OverlayDisk staged_;
  SwitchDisk route_;
  RunState state_;
  JournalFile journal_;
  std::optional<RunCommits> commits_;
  char buffer_[kCopyBufferSize];
  ErrorLog errors_;
  ScriptRun run_;
  GroupPolicy policy_;
  RunResult result_;
};

// The commit fails on its second new directory, and the re-run's second
// makeDirectory (New2 again) fails as well, so that the failure is the
// item's own in the re-run too; a run change by change meets the fault at
// its own second call. The group fails at an item's start (two items to a
// group) or at the end of the script (one group).
TEST(FailedCommitTest, AGroupWhoseCommitFailsIsTakenBackAndRunAgainAsChangeByChange) {
  RunResult alone = FaultedRun(true, 0, {2}).run();
  EXPECT_FALSE(alone.new1AtSetBack.has_value());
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
    RunResult grouped = FaultedRun(false, groupItems, {2, 4}).run();
    ASSERT_TRUE(grouped.new1AtSetBack.has_value());
    EXPECT_FALSE(*grouped.new1AtSetBack) << "the group was not taken back whole";
    EXPECT_TRUE(grouped.journalAsBeforeCommit);
    EXPECT_EQ(grouped.out, alone.out);
    EXPECT_EQ(grouped.errorFile, alone.errorFile);
    EXPECT_EQ(grouped.errorCount, 2);
    EXPECT_EQ(grouped.collection, alone.collection);
    // Each item recorded once, where the error file stood as it started.
    EXPECT_EQ(grouped.items, alone.items);
    EXPECT_EQ(grouped.mkdirsOfNew1, 1);
  }
}

}  // namespace
}  // namespace zoma

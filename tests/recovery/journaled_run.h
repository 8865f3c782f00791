#ifndef ZOMA_TESTS_RECOVERY_JOURNALED_RUN_H_
#define ZOMA_TESTS_RECOVERY_JOURNALED_RUN_H_

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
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

namespace zoma::testing {

// An item record's numbers: the line, the keyword in force, and the error
// file's length and record count as the item starts.
using ItemNumbers = std::array<std::uint64_t, 4>;

// What a journaled run left: what it said, its error file and its count of
// records, the collection without the journal directory, and the journal's
// item records and every record as "type path".
struct JournaledResult {
  std::string out;
  std::string errorFile;
  int errorCount = 0;
  std::string collection;
  std::vector<ItemNumbers> items;
  std::vector<std::string> records;
  // At the first moment the run was set back: whether the path setBackPath
  // was there, and whether the journal was as before the commit that failed.
  std::optional<bool> pathAtSetBack;
  bool journalAsBeforeCommit = false;
};

// A run with its journal on a collection in memory, built and driven as the
// driver does (a ScriptExecution without the cache): the journal started,
// the commits made, the command loop run with recovery as its observer, the
// group committed at the end and the loop run on when that sets it back.
// Groups are due by item count only, never by the clock.
class JournaledRun : public ItemObserver {
 public:
  JournaledRun(const std::string& script, int lineCount, bool changeByChange, int groupItems)
      : staged_(disk_, "/main/update"), route_(staged_), state_(route_, disk_), journal_(disk_, JournalPlace("../")),
        errors_(nullptr, 0), run_(state_.disk, state_.script, errors_, buffer_, 0) {
    disk_.addFile("/main/update/Update07.zom", script);
    EXPECT_TRUE(state_.scriptPath.append("Update07.zom"));
    EXPECT_TRUE(state_.errorsName.append("Errors07.zom"));
    state_.updateNumber = 7;
    state_.mainDir = "/main";
    state_.scriptLineCount = lineCount;
    state_.route = &route_;
    state_.staged = &staged_;
    state_.journal = &journal_;
    state_.run = &run_;
    EXPECT_FALSE(startJournal(state_).stops());
    commits_.emplace(state_, disk_, disk_, "/main/update", changeByChange);
    EXPECT_TRUE(state_.script.open(state_.scriptPath.text()));
    FsStatus error;
    state_.errorFile = disk_.createFile(state_.errorsName.text(), 0664, false, error);
    errors_.restart(state_.errorFile.get(), 0, 0);
    // As the driver's: a held group's records wait for its commit.
    errors_.hold(!state_.goingDirect);
    run_.observer = this;
    policy_.duration = std::chrono::hours(24);
    policy_.items = groupItems;
  }

  MemDisk& disk() { return disk_; }
  RunState& state() { return state_; }
  // Called after recovery has seen each item start, with its line.
  std::function<void(int line)> afterItemStarts;
  // The path whose presence the first set back notes.
  std::string setBackPath;

  ItemStart itemStarts(int line, int keyword, const ErrorLog& errors) override {
    std::string journalBefore = disk_.contents(kJournalFile);
    GroupEnd end = zoma::itemStarts(state_, policy_, line, keyword, errors);
    EXPECT_NE(end, GroupEnd::kStopped);
    if (end == GroupEnd::kStopped) return ItemStart::kStop;
    if (end == GroupEnd::kSetBack) noteSetBack(journalBefore);
    if (end == GroupEnd::kCommitted && afterItemStarts) afterItemStarts(line);
    return end == GroupEnd::kCommitted ? ItemStart::kRun : ItemStart::kSetBack;
  }

  JournaledResult run() {
    CapturedOutput out(1);
    for (int rounds = 0; rounds < 3; ++rounds) {
      if (!runScript(run_, state_.scriptLineCount)) break;  // stopped: told by itemStarts
      std::string journalBefore = disk_.contents(kJournalFile);
      GroupEnd end = commitGroup(state_);
      if (end != GroupEnd::kSetBack) {
        EXPECT_EQ(end, GroupEnd::kCommitted);
        break;
      }
      noteSetBack(journalBefore);
    }
    // A run that stopped (its error file could not be reopened) has none.
    EXPECT_TRUE(state_.errorFile && state_.errorFile->finish());
    result_.out = out.text();
    result_.errorFile = disk_.contents("/main/update/Errors07.zom");
    result_.errorCount = errors_.count();
    readJournal();
    EXPECT_EQ(removeJournalDirectory(disk_, "/main/.zoma-journal"), FsError::kNone);
    result_.collection = disk_.tree();
    return result_;
  }

 private:
  static constexpr const char* kJournalFile = "/main/.zoma-journal/journal";

  void noteSetBack(const std::string& journalBefore) {
    if (result_.pathAtSetBack.has_value()) return;
    result_.pathAtSetBack = disk_.exists(setBackPath);
    result_.journalAsBeforeCommit = disk_.contents(kJournalFile) == journalBefore;
  }

  void readJournal() {
    static const char* const kTypes[] = {"begin", "item", "absent", "keep", "mkdir", "rmdir", "finish"};
    Journal read;
    std::string problem;
    ASSERT_TRUE(decodeJournal(disk_.contents(kJournalFile), read, problem)) << problem;
    for (const JournalRecord& record : read.records) {
      if (record.type == JournalRecord::kItem) {
        result_.items.push_back({record.numbers[0], record.numbers[1], record.numbers[2], record.numbers[3]});
        result_.records.push_back("item " + std::to_string(record.numbers[0]));
      } else {
        result_.records.push_back(std::string(kTypes[record.type]) + " " + record.path);
      }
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
  JournaledResult result_;
};

}  // namespace zoma::testing

#endif  // ZOMA_TESTS_RECOVERY_JOURNALED_RUN_H_

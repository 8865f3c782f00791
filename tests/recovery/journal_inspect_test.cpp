// What a run makes of the journal it finds, before any question: the
// journals it refuses, each with its reason, and those it passes over.
#include "recovery/journal_inspect.h"

#include <gtest/gtest.h>

#include <string>

#include "journal/journal_file.h"
#include "journal/journal_format.h"
#include "recovery/run_journal.h"
#include "run/outcome.h"
#include "run/run_state.h"
#include "testing/captured_output.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::CapturedOutput;
using testing::MemDisk;

constexpr char kJournal[] = "/main/.zoma-journal/journal";

JournalRecord itemAt(int line, std::uint64_t errorBytes) {
  JournalRecord item;
  item.type = JournalRecord::kItem;
  item.numbers[0] = static_cast<std::uint64_t>(line);
  item.numbers[2] = errorBytes;
  return item;
}

JournalRecord finishRecord() {
  JournalRecord finish;
  finish.type = JournalRecord::kFinish;
  return finish;
}

// The journal found by a run of update 7 in /main/update.
struct Found {
  const char* name;
  // What the journal directory holds beside the journal: "undo" for the
  // mark of an undo that did not finish.
  const char* mark;
  bool thisScript;        // its begin record names the script found now
  bool finished;          // it ends with a finish record
  std::uint64_t errorBytes;  // the error file's length at its last item
  const char* damage;     // a byte of line 2 replaced, or ""
  const char* refusal;    // the reason told after "The journal ``..'' ", "" to go on
};

TEST(JournalInspectTest, AJournalThatCannotBeFollowedIsRefusedBeforeAnyQuestion) {
  const Found cases[] = {
      {"another update, finished", "", false, true, 0, "", ""},
      {"another script, interrupted", "", false, false, 0, "",
       "records an interrupted run of ``update/Update03.zom'', not of this script."},
      {"damaged", "", true, false, 0, "x", "is damaged: line 2 is damaged or out of place."},
      {"an undo half done", "undo", true, true, 0, "",
       "records an undo of ``update/Update07.zom'' that did not finish."},
      {"its error file shorter", "", true, false, 99, "",
       "cannot be followed: ``Errors07.zom'' is missing or shorter than it was."},
  };
  for (const Found& k : cases) {
    SCOPED_TRACE(k.name);
    MemDisk disk;
    disk.addFile("/main/update/Update07.zom", "MKDIR\nNew\n");
    disk.addFile("/main/update/Errors07.zom", "");
    RunState state(disk, disk);
    JournalFile journal(disk, JournalPlace("../"));
    ASSERT_TRUE(state.scriptPath.append("Update07.zom"));
    ASSERT_TRUE(state.errorsName.append("Errors07.zom"));
    state.updateNumber = 7;
    state.mainDir = "/main";
    state.journal = &journal;
    JournalRecord begin = beginRecordOf(state);
    if (!k.thisScript) begin.path = "update/Update03.zom";
    std::string text = encodeRecord(begin) + encodeRecord(itemAt(2, k.errorBytes));
    if (k.finished) text += encodeRecord(finishRecord());
    if (*k.damage != '\0') text[text.find('\n') + 12] = *k.damage;
    disk.addFile(kJournal, text);
    if (*k.mark != '\0') disk.addFile(std::string("/main/.zoma-journal/") + k.mark, "");

    CapturedOutput out(1), err(2);
    Outcome outcome = inspectJournal(state);
    std::string told = err.text();
    if (*k.refusal == '\0') {
      EXPECT_FALSE(outcome.stops()) << told;
      EXPECT_FALSE(state.resume.active);
      continue;
    }
    EXPECT_TRUE(outcome.stops());
    EXPECT_EQ(outcome.status(), kExitFailure);
    EXPECT_EQ(told.rfind("\nError: The journal ``../.zoma-journal/journal'' " + std::string(k.refusal) +
                             "\nNothing was changed.\n",
                         0),
              0u)
        << told;
    // Nothing changed, the journal included.
    EXPECT_EQ(disk.contents(kJournal), text);
  }
}

TEST(JournalInspectTest, AJournalThatCannotBeReadSaysWhy) {
  MemDisk disk;
  disk.addFile("/main/update/Update07.zom", "MKDIR\nNew\n");
  RunState state(disk, disk);
  JournalFile journal(disk, JournalPlace("../"));
  ASSERT_TRUE(state.scriptPath.append("Update07.zom"));
  state.mainDir = "/main";
  state.journal = &journal;
  disk.addFile(kJournal, encodeRecord(beginRecordOf(state)));
  // The first read of the journal is the check that it ever started.
  disk.failCall("openInput", 2, FsError::kDenied);
  CapturedOutput err(2);
  Outcome outcome = inspectJournal(state);
  EXPECT_TRUE(outcome.stops());
  EXPECT_NE(err.text().find("Error: The journal ``../.zoma-journal/journal'' cannot be read: permission denied.\n"),
            std::string::npos)
      << err.text();
}

}  // namespace
}  // namespace zoma

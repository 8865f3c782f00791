// Running an update whose journal says it ran to its end already: the tool
// says when and with how many errors, that every item would be repeated and
// that --undo takes it back first, and goes on only on an explicit yes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "journal/journal_format.h"
#include "testing/collection.h"
#include "testing/expected_text.h"
#include "testing/sid_image.h"

namespace zoma::testing {
namespace {

constexpr std::uint64_t kAppliedAt = 1772719620;  // 2026-03-05 14:07 UTC
const std::string kJournalFile = std::string(kJournalDir) + "/journal";

// The tool's local time is UTC, so that the time it names is known.
ToolRunOptions inUtc(std::vector<std::string> arguments = {}) {
  ToolRunOptions options;
  options.arguments = std::move(arguments);
  options.inChild = [] { ::setenv("TZ", "UTC", 1); };
  return options;
}

// The collection: a tune that FIXLOAD shortens every time it runs,
// and an item that fails, so the script stays in update/ after its run.
void build(const Collection& c) {
  c.write("MUSICIANS/A/Alder_Ann/Morning_Tune.sid", SidImage().bytes());
  c.script(5, "FIXLOAD\nmusicians/a/alder_ann/morning_tune.sid\nDELETE\nmusicians/missing.sid\n");
}

// Rewrites the finished journal with its finish record at kAppliedAt, or,
// for a journal of the earlier form, without count and time, the journal
// file then last written at kAppliedAt.
void setAppliedTime(const Collection& c, bool earlierForm) {
  Journal journal;
  std::string problem;
  ASSERT_TRUE(decodeJournal(c.read(kJournalFile), journal, problem)) << problem;
  ASSERT_TRUE(journal.finished());
  std::string text;
  for (JournalRecord record : journal.records) {
    if (record.type == JournalRecord::kFinish) {
      record.numbers[2] = kAppliedAt;
      record.counted = !earlierForm;
    }
    text += encodeRecord(record);
  }
  c.write(kJournalFile, text);
  timespec times[2] = {{static_cast<time_t>(kAppliedAt), 0}, {static_cast<time_t>(kAppliedAt), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, c.path(kJournalFile).c_str(), times, 0), 0);
}

const std::string kQuestion = "Do you wish to continue? (y/n) : \n";

std::string warning(const std::string& errors) {
  return "Warning: Update #05 was applied already, on 2026-03-05 at 14:07, " + errors +
         ".\n"
         "Running ``../update/Update05.zom'' again repeats every item of it:\n"
         "its changes are made once more. To run it again from the start, first take\n"
         "the update back with ``zoma-update --undo''.\n\n";
}

TEST(ReapplyTest, AScriptThatRanToItsEndIsAppliedAgainOnlyOnYes) {
  const struct {
    const char* name;
    bool earlierForm;
    std::string answers;
    int status;
    bool appliedAgain;
  } cases[] = {
      {"end of input", false, "y\n", 255, false},
      {"no", false, "y\nn\n", 0, false},
      {"anything but y", false, "y\nq\n", 0, false},
      {"journal of the earlier form, end of input", true, "y\n", 255, false},
      {"yes", false, "y\ny\n", 255, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Collection c;
    build(c);
    ToolResult first = c.run("y\n");
    ASSERT_EQ(first.status, 255) << first.err;
    const std::string fixedOnce = c.read("MUSICIANS/A/Alder_Ann/Morning_Tune.sid");
    ASSERT_NE(fixedOnce, SidImage().bytes());
    setAppliedTime(c, k.earlierForm);
    const auto before = c.tree();
    const auto journal = c.journal();
    ToolResult again = c.run(k.answers, inUtc());
    EXPECT_EQ(again.status, k.status);
    std::string err = warning("with 1 error");
    if (k.status == 255 && !k.appliedAgain) err += "Error: No answer was given (end of input).\n";
    if (k.appliedAgain) err += errorSummary(1, "Errors05.zom");
    EXPECT_EQ(again.err, err);
    if (!k.appliedAgain) {
      EXPECT_EQ(again.out, dialogue() + kQuestion);
      EXPECT_EQ(c.tree(), before);
      EXPECT_EQ(c.journal(), journal);
      continue;
    }
    EXPECT_EQ(outline(again.out), "<dialogue>\n" + kQuestion + "<progress>");
    const std::string fixedTwice = c.read("MUSICIANS/A/Alder_Ann/Morning_Tune.sid");
    EXPECT_EQ(fixedTwice.size() + 2, fixedOnce.size());
  }
}

// After a run without errors the script is filed; brought back, it is the
// same script, and the journal says so before the filed copy does.
TEST(ReapplyTest, ASuccessfulUpdateBroughtBackIsNamedWithoutErrors) {
  Collection c;
  c.write("MUSICIANS/A/Tune.sid", SidImage().bytes());
  c.script(5, "FIXLOAD\nmusicians/a/tune.sid\n");
  const std::string script = c.read("update/Update05.zom");
  ASSERT_EQ(c.run("y\n").status, 0);
  setAppliedTime(c, false);
  c.write("update/Update05.zom", script);
  const auto before = c.tree();
  ToolResult again = c.run("y\nn\n", inUtc());
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, warning("without errors"));
  EXPECT_EQ(again.out, dialogue() + kQuestion);
  EXPECT_EQ(c.tree(), before);
}

// Only a run that reached its finish applied the script: one stopped before
// its first item, and a finished run of another script, ask nothing.
TEST(ReapplyTest, NoQuestionWhereTheScriptDidNotRunToItsEnd) {
  {
    SCOPED_TRACE("stopped before its first item");
    Collection c;
    build(c);
    c.mkdir("update/Errors05.zom");  // the error file cannot be created
    ToolResult stopped = c.run("y\n");
    ASSERT_EQ(stopped.status, 255);
    ASSERT_FALSE(c.journal().empty());
    c.remove("update/Errors05.zom");
    Collection fresh;
    build(fresh);
    ToolResult reference = fresh.run("y\n");
    ToolResult run = c.run("y\n");
    EXPECT_EQ(run.status, reference.status);
    EXPECT_EQ(run.out, reference.out);
    EXPECT_EQ(run.err, reference.err);
    EXPECT_EQ(c.tree(), fresh.tree());
  }
  {
    SCOPED_TRACE("another script");
    Collection c;
    build(c);
    ASSERT_EQ(c.run("y\n").status, 255);
    c.write("update/Update05.zom", c.read("update/Update05.zom") + "; changed since\n");
    ToolResult run = c.run("y\n");
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, errorSummary(1, "Errors05.zom"));
    EXPECT_EQ(outline(run.out), "<dialogue>\n<progress>");
  }
}

// A preview shows what running the tool would do: the same question.
TEST(ReapplyTest, APreviewAsksTheSameQuestion) {
  Collection c;
  build(c);
  ASSERT_EQ(c.run("y\n").status, 255);
  setAppliedTime(c, false);
  const auto before = c.tree();
  ToolResult preview = c.run("y\n", inUtc({"--dry-run"}));
  EXPECT_EQ(preview.status, 255);
  EXPECT_EQ(preview.err, warning("with 1 error") + "Error: No answer was given (end of input).\n");
  EXPECT_EQ(c.tree(), before);
}

}  // namespace
}  // namespace zoma::testing

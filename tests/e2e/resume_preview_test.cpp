// A preview after an interrupted run shows what running the tool would do
// now: the resume, with the group in flight taken back in memory and the rest
// of the script run from the resume point; and then the real resume does
// exactly that.
#include <gtest/gtest.h>

#include <string>

#include "journal/journal_format.h"
#include "testing/collection.h"
#include "testing/expected_text.h"

namespace zoma::testing {
namespace {

const std::string kJournalFile = std::string(kJournalDir) + "/journal";

ToolRunOptions preview() {
  ToolRunOptions options;
  options.arguments = {"--dry-run"};
  return options;
}

// Cuts the journal before the item record whose line is line (the last one
// of that line): what a power loss just before that group's record leaves,
// the groups before it committed.
void cutBeforeItem(const Collection& c, std::uint64_t line) {
  std::string text = c.read(kJournalFile);
  Journal journal;
  std::string problem;
  ASSERT_TRUE(decodeJournal(text, journal, problem)) << problem;
  std::size_t cut = journal.records.size();
  for (std::size_t i = 0; i < journal.records.size(); ++i)
    if (journal.records[i].type == JournalRecord::kItem && journal.records[i].numbers[0] == line) cut = i;
  ASSERT_LT(cut, journal.records.size());
  c.write(kJournalFile, text.substr(0, journal.offsets[cut]));
}

// The line of the last item record: where a resume starts.
std::uint64_t lastItemLine(const Collection& c) {
  Journal journal;
  std::string problem;
  EXPECT_TRUE(decodeJournal(c.read(kJournalFile), journal, problem)) << problem;
  std::uint64_t line = 0;
  for (const JournalRecord& record : journal.records)
    if (record.type == JournalRecord::kItem) line = record.numbers[0];
  return line;
}

std::string padded(std::uint64_t count) {
  std::string text = std::to_string(count);
  return std::string(text.size() < 7 ? 7 - text.size() : 0, ' ') + text;
}

// The part of out from the first occurrence of from on, with the progress
// counter replaced by "<progress>".
std::string from(const std::string& out, const std::string& text) {
  std::size_t start = out.find(text);
  return start == std::string::npos ? "<" + text + " not found in>\n" + out : outline(out.substr(start));
}

// 4200 directories: a group is committed when 4096 changes are held or a
// second has passed, whichever comes first (the run's speed decides); the
// last group makes the rest and records an error; the finish is a group of
// its own. Interrupted in the last group, the resume takes its directories
// back and makes them again.
TEST(ResumePreviewTest, APreviewShowsTheResumeFromTheGroupInFlight) {
  Collection c;
  c.mkdir("dirs");
  std::string script = "MKDIR\n";
  for (int i = 0; i < 4200; ++i) script += "dirs/d" + std::to_string(i) + "\n";
  script += "DELETE\nmissing.sid\n";
  c.script(1, script);
  ToolResult uninterrupted = c.run("y\n");
  ASSERT_EQ(uninterrupted.status, 255);
  const std::string errors = c.read("update/Errors01.zom");
  ASSERT_EQ(errors, record(4203, "DELETE: File or directory not found.", "missing.sid"));
  ASSERT_NO_FATAL_FAILURE(cutBeforeItem(c, 0));
  const auto interrupted = c.tree();
  const auto journal = c.journal();
  // Items from the resume line on: directories d(line - 2) to d4199.
  const std::uint64_t line = lastItemLine(c);
  ASSERT_GT(line, 2u);
  // The items before it, of the script's 4203 lines, are done.
  const std::uint64_t percent = (line - 1) * 100 / 4203;
  const std::string stopped =
      "An interrupted run of update #01 stopped with " +
      (percent == 0 ? std::string("less than 1%") : "about " + std::to_string(percent) + "%") +
      " of ``../update/Update01.zom'' done.\n"
      "The tool will take back what it did from line " +
      std::to_string(line) +
      " on (the group of items in flight)\n"
      "and run the update again from that line to its end.\n";

  ToolResult shown = c.run("y\ny\n", preview());
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.err, "");
  EXPECT_EQ(from(shown.out, "An interrupted run"),
            stopped +
                "Do you wish to continue? (y/n) : \n"
                "<progress>"
                "Preview: the update would write 1 record to ``Errors01.zom'':\n" +
                errors +
                "\n"
                "It would make these changes:\n"
                "  directories created            " +
                padded(4202 - line) +
                "\n"
                "  files moved                          0\n"
                "  files replaced                       0\n"
                "  files and directories deleted        0\n"
                "  tunes edited                         0\n"
                "  records                              1\n"
                "\n"
                "The update would end with exit status 255: 1 errors encountered.\n"
                "Nothing was changed (--dry-run).\n");
  EXPECT_EQ(c.tree(), interrupted);
  EXPECT_EQ(c.journal(), journal);

  // The run then does what the preview showed.
  ToolResult resumed = c.run("y\ny\n");
  EXPECT_EQ(resumed.status, 255);
  EXPECT_EQ(from(resumed.out, "An interrupted run"),
            stopped +
                "Do you wish to continue? (y/n) : \n<progress>");
  EXPECT_EQ(c.read("update/Errors01.zom"), errors);
}

// Interrupted while filing its script (a clean update, the script filed and
// gone from update/): the preview finds the script where the resume puts it
// back, and shows the finish.
TEST(ResumePreviewTest, APreviewShowsTheResumeOfAFinishCutShort) {
  Collection c;
  c.write("MUSICIANS/Old.sid", "old");
  c.script(5, "MKDIR\nmusicians/new\nDELETE\nmusicians/old.sid\n");
  ASSERT_EQ(c.run("y\n").status, 0);
  ASSERT_FALSE(c.has("update/Update05.zom"));
  // The finish's changes were made; only its last record was lost.
  std::string text = c.read(kJournalFile);
  c.write(kJournalFile, text.substr(0, text.rfind('\n', text.size() - 2) + 1));
  const auto interrupted = c.tree();
  const auto journal = c.journal();

  ToolResult shown = c.run("y\ny\n", preview());
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.err, "");
  EXPECT_EQ(from(shown.out, "An interrupted run"),
            "An interrupted run of update #05 stopped while filing ``../update/Update05.zom''.\n"
            "The tool will take back what it did to the item in flight and finish the update.\n"
            "Do you wish to continue? (y/n) : \n"
            "<progress>"
            "Preview: the update would write no records.\n"
            "\n"
            "It would make these changes:\n"
            "  directories created                  0\n"
            "  files moved                          0\n"
            "  files replaced                       0\n"
            "  files and directories deleted        0\n"
            "  tunes edited                         0\n"
            "  records                              0\n"
            "\n"
            "The update would end with exit status 0: successful, its script filed into ``../DOCUMENTS''.\n"
            "Nothing was changed (--dry-run).\n");
  EXPECT_EQ(c.tree(), interrupted);
  EXPECT_EQ(c.journal(), journal);

  ToolResult resumed = c.run("y\ny\n");
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(resumed.out.ends_with(successText())) << resumed.out;
  EXPECT_EQ(c.tree(), interrupted);
}

// A preview refuses what the run would refuse, before any question.
TEST(ResumePreviewTest, APreviewRefusesAJournalOfAnotherScript) {
  Collection c;
  c.write("MUSICIANS/Old.sid", "old");
  c.script(5, "MKDIR\nmusicians/new\nDELETE\nmusicians/missing.sid\n");
  ASSERT_EQ(c.run("y\n").status, 255);
  ASSERT_NO_FATAL_FAILURE(cutBeforeItem(c, 0));
  c.write("update/Update05.zom", c.read("update/Update05.zom") + "; changed since\n");
  ToolResult shown = c.run("y\ny\n", preview());
  EXPECT_EQ(shown.status, 255);
  EXPECT_EQ(shown.err,
            "\nError: The journal ``../.zoma-journal/journal'' records an interrupted run of "
            "``update/Update05.zom'', not of this script.\n"
            "Nothing was changed.\n"
            "Run ``zoma-update --undo'' to take that update back, or bring its script back to finish it.\n");
  EXPECT_EQ(shown.out.find("An interrupted run"), std::string::npos);
}

}  // namespace
}  // namespace zoma::testing

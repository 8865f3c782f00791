// The questions the tool asks beyond the original dialogue (here: resuming)
// take end of input for no and end with status 255, while the original
// dialogue's prompts keep ending with 0; and every check that can refuse a
// resume comes before its question.
#include <gtest/gtest.h>

#include <string>

#include "testing/collection.h"
#include "testing/expected_text.h"

namespace zoma::testing {
namespace {

const std::string kJournalFile = std::string(kJournalDir) + "/journal";
const std::string kResumeQuestion =
    "An interrupted run of update #05 stopped while filing ``../update/Update05.zom''.\n"
    "The tool will take back what it did to the item in flight and finish the update.\n"
    "Do you wish to continue? (y/n) : \n";

// A finished journal without its finish record reads as a run interrupted
// in its finish.
void dropFinish(const Collection& c) {
  std::string journal = c.read(kJournalFile);
  c.write(kJournalFile, journal.substr(0, journal.rfind('\n', journal.size() - 2) + 1));
}

// An update with an error, interrupted in its finish.
void interrupted(const Collection& c) {
  c.mkdir("MUSICIANS");
  c.script(5, "MKDIR\nmusicians/new\nDELETE\nmusicians/missing.sid\n");
  ASSERT_EQ(c.run("y\n").status, 255);
  dropFinish(c);
}

TEST(OwnQuestionsTest, EndOfInputAtTheResumeQuestionIsNoAnswer) {
  const struct {
    const char* name;
    const char* answers;
    int status;
    const char* err;
  } cases[] = {
      {"echo y | zoma-update", "y\n", 255, "Error: No answer was given (end of input).\n"},
      {"declined", "y\nn\n", 0, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Collection c;
    ASSERT_NO_FATAL_FAILURE(interrupted(c));
    const auto before = c.tree();
    const auto journal = c.journal();
    ToolResult result = c.run(k.answers);
    EXPECT_EQ(result.status, k.status);
    EXPECT_EQ(result.out, dialogue() + kResumeQuestion);
    EXPECT_EQ(result.err, k.err);
    EXPECT_EQ(c.tree(), before);
    EXPECT_EQ(c.journal(), journal);
  }
}

// The original dialogue's prompts: end of input is a refusal, status 0.
TEST(OwnQuestionsTest, TheOriginalPromptsKeepEndingWithZero) {
  const struct {
    const char* name;
    const char* answers;
    const char* release;
  } cases[] = {
      {"first prompt", "", "5.2"},
      {"warning prompt", "y\n", "4.0"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Collection c(k.release);
    c.script(5, "#PreviousVersion: 5.2\n#ResultingVersion: 5.3\nMKDIR\nmusicians\n");
    const auto before = c.tree();
    ToolResult result = c.run(k.answers);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(c.tree(), before);
    EXPECT_FALSE(c.has(kJournalDir));
  }
}

// The resume needs an error file it can write; one that cannot be (here a
// directory of that name) refuses the resume before it is offered.
TEST(OwnQuestionsTest, AResumeThatWouldBeRefusedIsNotOffered) {
  Collection c;
  c.mkdir("MUSICIANS");
  c.script(5, "MKDIR\nmusicians/new\n");
  // The journal starts, then the error file cannot be created: once its
  // finish is dropped, the journal reads as a run stopped before its first item.
  c.mkdir("update/Errors05.zom");
  ASSERT_EQ(c.run("y\n").status, 255);
  dropFinish(c);
  const auto before = c.tree();
  const auto journal = c.journal();
  ToolResult result = c.run("y\ny\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.out, dialogue());
  EXPECT_EQ(result.err,
            "\nError: The journal ``../.zoma-journal/journal'' cannot be followed: ``Errors05.zom'' cannot be "
            "created: something else is in its place.\n"
            "Nothing was changed.\n"
            "Run ``zoma-update --undo'' to take the interrupted update back.\n");
  EXPECT_EQ(c.tree(), before);
  EXPECT_EQ(c.journal(), journal);
}

}  // namespace
}  // namespace zoma::testing

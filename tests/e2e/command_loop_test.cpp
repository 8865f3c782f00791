// The command loop: entries, keyword lines, the mismatch record and the
// progress counter, through the real tool.
#include <gtest/gtest.h>

#include "testing/collection.h"
#include "testing/expected_text.h"

namespace zoma::testing {
namespace {

std::string repeat(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

TEST(CommandLoopTest, CommentsAndBlankLinesRunFromZeroToHundred) {
  Collection collection;
  collection.script(1, "; comment\n\n   \n# another\n\t;x\n");
  ToolResult result = collection.run();
  // The first entry read moves the counter past every line at once.
  EXPECT_EQ(result.out, dialogue() + progress({16}) + successText());
  EXPECT_EQ(result.status, 0);
}

TEST(CommandLoopTest, ProgressOfNineLines) {
  Collection collection;
  // Keyword lines alone name no directory, so the run makes nothing and still succeeds; only the
  // counter is under test.
  collection.script(1, repeat("MKDIR\n", 9));
  // Steps of 0.1 in single precision: the first line already reaches 9%.
  EXPECT_EQ(collection.run().out,
            dialogue() + progress({9, 19, 30, 40, 50, 60, 70, 80, 90}) + successText());
}

// With 199 lines a step is 1/200, half a percent, so two lines share most percentages. The
// expected text holds each value from 1 to 99 once: a line that leaves the whole percentage as it
// was must print nothing.
TEST(CommandLoopTest, ProgressOf199Lines) {
  Collection collection;
  collection.script(1, repeat("MKDIR\n", 199));
  std::string expected = "Working :   0%";
  // The longest step needs nine bytes: four backspaces, three digits, the percent sign and the
  // closing null.
  char step[16];
  for (int percent = 1; percent <= 99; ++percent) {
    // Four backspaces take the cursor back over the previous number, which the padding to three
    // digits keeps four characters wide with its percent sign.
    std::snprintf(step, sizeof step, "\b\b\b\b%3d%%", percent);
    expected += step;
  }
  expected += "\b\b\b\b100%\n\n";
  EXPECT_EQ(collection.run().out, dialogue() + expected + successText());
}

TEST(CommandLoopTest, ParameterLineBeforeAnyKeywordIsAMismatch) {
  Collection collection;
  collection.script(1, "\n  some/path  \nMKDIR\nnew\n");
  ToolResult result = collection.run();
  EXPECT_EQ(collection.read("update/Errors01.zom"),
            record(2, "UNKNOWN: Keyword/parameter mismatch?", "  some/path  "));
  EXPECT_TRUE(collection.has("new"));
  EXPECT_EQ(result.err, errorSummary(1, "Errors01.zom"));
  EXPECT_EQ(result.status, 255);
}

TEST(CommandLoopTest, KeywordLinesMatchExactlyAfterWhitespaceIsRemoved) {
  Collection collection;
  // Both directories must exist beforehand, or their absence at the end would not show that a
  // DELETE ran.
  collection.mkdir("gone1");
  collection.mkdir("gone2");
  // Whitespace is dropped inside a line too, so "DEL ETE" switches to deleting, while a change of
  // case or an extra character leaves a line a parameter.
  collection.script(1,
                    "MKDIR\n"
                    "delete\nDelete2\nDELETE:\n"  // parameter lines: directories to create
                    "  DELETE  \ngone1\n"
                    "MKDIR\n"
                    "DEL ETE\ngone2\n");
  ToolResult result = collection.run();
  EXPECT_EQ(result.status, 0) << collection.read("update/Errors01.zom");
  // Made as directories: the lines that only look like keywords.
  for (const char* made : {"delete", "Delete2", "DELETE:"}) EXPECT_TRUE(collection.has(made)) << made;
  // Deleted: the items of the keyword lines written with spaces.
  for (const char* gone : {"gone1", "gone2"}) EXPECT_FALSE(collection.has(gone)) << gone;
}

TEST(CommandLoopTest, LastLineWithoutLineEndIsExecutedAndCrLfWorks) {
  Collection collection;
  collection.write("old.txt", "x");
  // A carriage return left on a name would create "A\r", and the lookup of "A" below would fail.
  collection.script(1, "MKDIR\r\nA\r\nB\r\nDELETE\r\nold.txt");
  EXPECT_EQ(collection.run().status, 0);
  const struct {
    const char* path;
    bool there;
  } after[] = {{"A", true}, {"B", true}, {"old.txt", false}};
  for (const auto& entry : after) EXPECT_EQ(collection.has(entry.path), entry.there) << entry.path;
}

TEST(CommandLoopTest, CommentBetweenSourceAndDestinationIsTheDestination) {
  Collection collection;
  collection.write("update/x.sid", "tune");
  // Once MOVE has its source, the next line is taken as the destination even if it starts with a
  // semicolon. The error names that third line, and the tune stays in place.
  collection.script(1, "MOVE\nupdate/x.sid\n; into B\n");
  ToolResult result = collection.run();
  EXPECT_EQ(collection.read("update/Errors01.zom"),
            record(3, "MOVE: (destination error) No such path or permission denied.", "; into B"));
  EXPECT_TRUE(collection.has("update/x.sid"));
}

TEST(CommandLoopTest, MoveAsTheLastLineIsAPrematureEnd) {
  Collection collection;
  collection.write("update/x.sid", "tune");
  collection.script(1, "MOVE\nupdate/x.sid\n");
  collection.run();
  EXPECT_EQ(collection.read("update/Errors01.zom"), record(0, "MOVE: Premature end of update Script?", ""));
}

}  // namespace
}  // namespace zoma::testing

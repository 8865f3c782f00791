// Finding the script, the release report and gate, the warning prompt and the
// error file, as the user sees them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/collection.h"
#include "testing/expected_text.h"

namespace zoma::testing {
namespace {

// Builds a collection on disk, runs the tool with typed answers as its input, and compares its
// output streams, exit status and remaining files with the expected ones. Expected standard output
// is joined from pieces in printing order: the dialogue, the report if there is one, then
// kWarning, the progress and success text, or both. outline() shortens the long parts to
// <dialogue> and <progress>, while dialogue() gives the text in full. The first answer goes to the
// opening prompt, so a second one is used only when the warning appears.
const std::string kWarning =
    "***************\n*** WARNING ***\n***************\n\n"
    "Errors will likely occur if you continue.\n"
    "Do you wish to continue? (y/n) : \n";

// Ends with a blank line so that the warning or the progress can be appended directly. found is a
// release number or the words CHECK FAILED.
std::string report(const std::string& required, const std::string& found) {
  return "This update requires ZOMA version: " + required + "\n"
         "The update tool has found version: " + found + "\n\n";
}

// The number after PreviousVersion is the one the report shows as required, here 5.2.
const std::string kReleases = "#PreviousVersion: 5.2\n#ResultingVersion: 5.3\n";

TEST(ScriptSetupTest, MatchingReleaseRunsWithoutWarning) {
  Collection collection("5.2");
  collection.script(5, kReleases + "; nothing to do\n");
  // Just one answer is given, since equal releases must lead from the report straight to the
  // progress.
  ToolResult result = collection.run("y\n");
  EXPECT_EQ(outline(result.out), "<dialogue>\n" + report("5.2", "5.2") + "<progress>" + successText());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  // After a run without errors the script has moved to DOCUMENTS with its text unchanged, and the
  // error file is gone again.
  EXPECT_EQ(collection.read("DOCUMENTS/Update05.zom"), kReleases + "; nothing to do\n");
  EXPECT_FALSE(collection.has("update/Update05.zom"));
  EXPECT_FALSE(collection.has("update/Errors05.zom"));
}

TEST(ScriptSetupTest, ReleaseMismatchAsksOnceAndRefusalChangesNothing) {
  // One release is older and one newer than the required 5.2: the gate tests for equality, so a
  // collection already at the resulting 5.3 is questioned too.
  for (const char* release : {"5.1", "5.3"}) {
    SCOPED_TRACE(release);
    Collection collection(release);
    collection.script(2, kReleases);
    ToolResult result = collection.run("y\nn\n");
    EXPECT_EQ(result.out, dialogue() + report("5.2", release) + kWarning);
    EXPECT_EQ(result.err, "");
    // Refusing is a normal end with status 0, not a failure.
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(collection.has("update/Errors02.zom"));
  }
}

TEST(ScriptSetupTest, MissingDocumentationWarnsThenReportsCheckFailed) {
  Collection collection("");
  collection.script(2, kReleases);
  // The second y accepts the warning, so an unknown release does not block the update.
  ToolResult result = collection.run("y\ny\n");
  EXPECT_EQ(result.err, "Warning: ZOMA documentation file ``zo_sids.txt'' not found.\n\n");
  EXPECT_EQ(outline(result.out), "<dialogue>\n" + report("5.2", "CHECK FAILED") + kWarning + "<progress>" + successText());
  EXPECT_EQ(result.status, 0);
}

TEST(ScriptSetupTest, ReleaseLineReadingRules) {
  struct Case {
    std::string documentation;
    std::string found;
  } cases[] = {
      {"Release 5.2\n", "5.2"},
      {"  rElEaSe  5 . 2\n", "5.2"},
      {"Release: 5.2\n", "CHECK FAILED"},
      {"Released 5.2\n", "CHECK FAILED"},
      {"Release 4.0\nRelease 5.2\n", "5.2"},
      {"Release 5.2\nrelease notes\n", "CHECK FAILED"},
      {std::string(10, '\n') + "Release 5.2\n", "5.2"},
      {std::string(11, '\n') + "Release 5.2\n", "CHECK FAILED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.documentation);
    Collection collection;
    collection.write("DOCUMENTS/zo_sids.txt", c.documentation);
    collection.script(2, kReleases);
    ToolResult result = collection.run("y\nn\n");
    std::string expected = "<dialogue>\n" + report("5.2", c.found);
    // Only 5.2 equals the required release; in the other cases the n in the input refuses the
    // warning.
    expected += c.found == "5.2" ? "<progress>" + successText() : kWarning;
    EXPECT_EQ(outline(result.out), expected);
  }
}

TEST(ScriptSetupTest, ReportNeedsBothReleaseLinesWithinTheFirstTen) {
  struct Case {
    std::string script;
    bool reported;
  } cases[] = {
      {"#PreviousVersion: 2.3\n", false},
      {"#PreviousVersion: 2.3\n#ResultingVersion: x\n", false},
      {std::string(8, '\n') + kReleases, true},
      {std::string(9, '\n') + kReleases, false},
      {"  # previousversion : 5.2 \n#RESULTINGVERSION:5.3\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Release 4.0 differs from each script's required one, so a run without a warning shows that
    // the gate was skipped along with the report.
    Collection collection("4.0");
    collection.script(2, c.script);
    ToolResult result = collection.run("y\nn\n");
    EXPECT_EQ(outline(result.out), c.reported ? "<dialogue>\n" + report("5.2", "4.0") + kWarning
                                              : "<dialogue>\n<progress>" + successText());
  }
}

TEST(ScriptSetupTest, MissingPreviousScriptIsReported) {
  Collection collection;
  collection.script(5, "; x\n", false);
  ToolResult result = collection.run("y\nn\n");
  EXPECT_EQ(result.err,
            "Could not find the script from Update #04 (previous update) in the \n"
            "DOCUMENTS directory. You are about to update an incomplete ZOMA.\n\n");
  EXPECT_EQ(result.out, dialogue() + kWarning);
  EXPECT_EQ(result.status, 0);

  // Update 1 has no predecessor, so nothing may be reported as missing.
  Collection first;
  first.script(1, "; x\n", false);
  EXPECT_EQ(first.run("y\n").err, "");
}

TEST(ScriptSetupTest, LowestNumberedScriptRunsWithItsErrorFile) {
  Collection collection;
  // An empty file is enough here: the previous script has to exist, not to hold anything.
  collection.write("DOCUMENTS/Update02.zom", "");
  collection.write("update/Update03.zom", "DELETE\nmissing\n");
  collection.write("update/Update04.zom", "; later\n");
  ToolResult result = collection.run("y\n");
  // The 2 is the script line of the path that failed, not that of its keyword.
  EXPECT_EQ(collection.read("update/Errors03.zom"), record(2, "DELETE: File or directory not found.", "missing"));
  EXPECT_EQ(result.err, errorSummary(1, "Errors03.zom"));
  EXPECT_EQ(result.status, 255);
  EXPECT_TRUE(collection.has("update/Update04.zom"));
}

TEST(ScriptSetupTest, ScriptNamesUseTwoDigitsInAnyLetterCase) {
  Collection collection;
  // This file stays in place for the second run below, which must still pass over it.
  collection.write("update/Update7.zom", "; never found\n");
  EXPECT_EQ(collection.run("y\n").err, "Error: No ZOMA update script file ``UpdateXY.zom'' found.\n");

  collection.write("DOCUMENTS/Update06.zom", "");
  collection.write("update/UPDATE07.ZOM", "; found\n");
  ToolResult result = collection.run("y\n");
  EXPECT_EQ(result.status, 0);
  // The script is filed under the standard spelling, whatever its letter case was in update/.
  EXPECT_EQ(collection.read("DOCUMENTS/Update07.zom"), "; found\n");
  EXPECT_FALSE(collection.has("update/UPDATE07.ZOM"));
}

TEST(ScriptSetupTest, ThreeDigitUpdateNumbers) {
  Collection collection;
  collection.write("update/Update101.zom", "; x\n");
  ToolResult result = collection.run("y\nn\n");
  EXPECT_EQ(result.err,
            "Could not find the script from Update #100 (previous update) in the \n"
            "DOCUMENTS directory. You are about to update an incomplete ZOMA.\n\n");
}

TEST(ScriptSetupTest, EmptyScriptStops) {
  Collection collection;
  collection.script(1, "");
  ToolResult result = collection.run("y\n");
  EXPECT_EQ(result.err, "ZOMA update script file ``../update/Update01.zom'' is empty.\n");
  EXPECT_EQ(result.status, 255);
  // The tool stops before it creates an error file, so none is left to mislead the user.
  EXPECT_FALSE(collection.has("update/Errors01.zom"));
}

// Old records must go before the run starts: a run without errors then ends with no error file,
// and a failing one leaves only its own records.
TEST(ScriptSetupTest, ExistingErrorFileIsEmptied) {
  Collection collection;
  collection.script(1, "MKDIR\nnew\n");
  collection.write("update/Errors01.zom", "old records\n");
  EXPECT_EQ(collection.run("y\n").status, 0);
  EXPECT_FALSE(collection.has("update/Errors01.zom"));

  Collection failing;
  failing.script(1, "MKDIR\nx/y\n");
  failing.write("update/Errors01.zom", "old records\n");
  EXPECT_EQ(failing.run("y\n").status, 255);
  // The record names the missing parent x, not the whole path x/y.
  EXPECT_EQ(failing.read("update/Errors01.zom"), record(2, "MKDIR: Path does not exist.", "x"));
}

TEST(ScriptSetupTest, ErrorFileThatCannotBeCreatedStopsBeforeAnyChange) {
  Collection collection;
  collection.script(1, "MKDIR\nnew\n");
  // A directory of the same name makes creating the file fail whatever the user's permissions are.
  collection.mkdir("update/Errors01.zom");
  ToolResult result = collection.run("y\n");
  EXPECT_EQ(result.err, "\nError: Could not create ``Errors01.zom''.\n");
  EXPECT_EQ(result.out, dialogue());
  EXPECT_EQ(result.status, 255);
  EXPECT_FALSE(collection.has("new"));
}

TEST(ScriptSetupTest, ScriptThatCannotBeReadIsEmpty) {
  Collection collection;
  // A directory matches the script's name but yields no text when read, so it ends in the same
  // message as an empty file.
  collection.mkdir("update/Update01.zom");
  ToolResult result = collection.run("y\n");
  EXPECT_EQ(result.err, "ZOMA update script file ``../update/Update01.zom'' is empty.\n");
  EXPECT_EQ(result.status, 255);
}

}  // namespace
}  // namespace zoma::testing

// The end of a run: filing the script, cleaning up, and the two reports.
#include <gtest/gtest.h>

#include "testing/collection.h"
#include "testing/expected_text.h"

namespace zoma::testing {
namespace {

TEST(FinishTest, RunWithoutErrorsFilesTheScriptUnderItsFormedName) {
  Collection collection;
  // The documents directory is found in lower case too, and the reports then show the name it has
  // on disk.
  std::rename(collection.path("DOCUMENTS").c_str(), collection.path("documents").c_str());
  collection.write("documents/Update04.zom", "");
  // The name is in capitals here, but the script is filed as Update05.zom, formed from its number
  // and not copied from this spelling.
  collection.write("update/UPDATE05.ZOM", "MKDIR\nnew\n");
  collection.write("update/Readme.1st", "read me");
  ToolResult result = collection.run();
  EXPECT_EQ(outline(result.out, "../documents"), "<dialogue>\n<progress>" + successText("../documents"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(collection.read("documents/Update05.zom"), "MKDIR\nnew\n");
  EXPECT_FALSE(collection.has("update/UPDATE05.ZOM"));
  EXPECT_FALSE(collection.has("update/Errors05.zom"));
  // Cleaning up takes the script away but leaves a file that is no part of the update.
  EXPECT_EQ(collection.read("update/Readme.1st"), "read me");
}

TEST(FinishTest, FilingRefusedByAnExistingCopyCountsAsAnError) {
  Collection collection;
  collection.script(5, "MKDIR\nnew\n");
  // The one item succeeds, so the single error counted comes from the filing, which does not
  // overwrite a copy already there.
  collection.write("DOCUMENTS/Update05.zom", "older copy");
  ToolResult result = collection.run();
  EXPECT_EQ(result.err, errorSummary(1, "Errors05.zom"));
  EXPECT_EQ(result.status, 255);
  // The record carries line 0 and the label of the last keyword in force.
  EXPECT_EQ(collection.read("update/Errors05.zom"),
            record(0, "MKDIR: Destination file already exists.", "../DOCUMENTS/Update05.zom"));
  EXPECT_EQ(collection.read("DOCUMENTS/Update05.zom"), "older copy");
  EXPECT_TRUE(collection.has("update/Update05.zom"));
}

TEST(FinishTest, ErrorsInTheLoopSkipTheFilingAndKeepBothFiles) {
  Collection collection;
  collection.script(5, "DELETE\na\nb\nc\n");
  ToolResult result = collection.run();
  // No success text follows the progress here, unlike in a run without errors.
  EXPECT_EQ(outline(result.out), "<dialogue>\n<progress>");
  EXPECT_EQ(result.err, errorSummary(3, "Errors05.zom"));
  EXPECT_EQ(result.status, 255);
  EXPECT_FALSE(collection.has("DOCUMENTS/Update05.zom"));
  EXPECT_TRUE(collection.has("update/Update05.zom"));
  EXPECT_EQ(collection.read("update/Errors05.zom"),
            record(2, "DELETE: File or directory not found.", "a") +
                record(3, "DELETE: File or directory not found.", "b") +
                record(4, "DELETE: File or directory not found.", "c"));
}

}  // namespace
}  // namespace zoma::testing

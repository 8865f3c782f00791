// The dialogue before the script runs: banner, instructions, prompts, and the
// location and marker checks, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>

#include "testing/collection.h"
#include "testing/expected_text.h"

namespace zoma::testing {
namespace {

// Ends without a line end because the answer is awaited on the same line. The tests below find
// this text on standard error, while the line end that follows the prompt goes to standard output.
const std::string kMarkerWarning =
    "Ivo Brannock directory not detected!\n"
    "Perhaps you did not follow the directions stated at the start of this program?\n"
    "The update directory must reside directly in the ZOMA directory.\n"
    "Errors will likely occur if you continue (unless you deleted the ``Brannock_Ivo'' "
    "directory and this update does not depend on it).\n"
    "Do you wish to continue? (y/n) : ";

// No test here adds a script, so this message with status 255 serves as proof that every earlier
// check was passed.
const std::string kNoScript = "Error: No ZOMA update script file ``UpdateXY.zom'' found.\n";

// Any first letter but y refuses, and so does input that is empty or holds only white space. The
// output stops right after the instructions, without the line end that an accepted answer brings.
TEST(PreflightTest, RefusedFirstAnswerStopsQuietly) {
  Collection collection;
  for (const char* answer : {"n\n", "x\n", "1\n", "", "   \n\n"}) {
    SCOPED_TRACE(answer);
    ToolResult result = collection.run(answer);
    EXPECT_EQ(result.out, instructions("../DOCUMENTS"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

// White space and empty lines before the answer are skipped, either case of y is taken, and no
// line end is needed after it. Of "yes" the first letter is enough, since with the marker
// directory present no second prompt reads the rest.
TEST(PreflightTest, AcceptedAnswersReachScriptDiscovery) {
  Collection collection;
  for (const char* answer : {"y\n", "Y\n", "  \t y\n", "\n\n y", "yes\n"}) {
    SCOPED_TRACE(answer);
    ToolResult result = collection.run(answer);
    EXPECT_EQ(result.out, instructions("../DOCUMENTS") + "\n");
    EXPECT_EQ(result.err, kNoScript);
    EXPECT_EQ(result.status, 255);
  }
}

// The answer n ends each run right after the instructions, the only part of interest here. A
// directory that is found is shown with its stored name and a leading ../, and a missing one as
// plain DOCUMENTS.
TEST(PreflightTest, InstructionsNameDocumentsAsStoredOnDisk) {
  Collection collection;
  std::rename(collection.path("DOCUMENTS").c_str(), collection.path("documents").c_str());
  EXPECT_EQ(collection.run("n").out, instructions("../documents"));
  collection.remove("documents");
  EXPECT_EQ(collection.run("n").out, instructions("DOCUMENTS"));
}

// With both directories gone, both are reported before the tool stops, documents first. The
// closing error uses the last component of argv0, so tools/bin/updater and updater give the same
// text.
TEST(PreflightTest, LocationErrorsNameTheProgram) {
  Collection collection;
  collection.remove("DOCUMENTS");
  collection.remove("update");
  collection.mkdir("elsewhere");
  for (const char* argv0 : {"tools/bin/updater", "updater"}) {
    SCOPED_TRACE(argv0);
    ToolRunOptions options;
    options.argv0 = argv0;
    ToolResult result = runTool(collection.path("elsewhere"), "y\n", options);
    EXPECT_EQ(result.out, instructions("DOCUMENTS") + "\n");
    EXPECT_EQ(result.err,
              "Could not locate ZOMA documents directory.\n"
              "Could not locate ZOMA update directory.\n\n"
              "Error: updater must be run from within the ZOMA update directory.\n");
    EXPECT_EQ(result.status, 255);
  }
}

// Started in the main directory, the tool keeps its location error and adds
// one line that says what to do instead.
TEST(PreflightTest, TheMainDirectoryIsNamedAsTheWrongPlace) {
  Collection collection;
  for (const char* documents : {"DOCUMENTS", "documents"}) {
    SCOPED_TRACE(documents);
    // The first pass finds the directory under its usual name; the second renames it to lower
    // case, to show that the hint does not depend on letter case.
    if (!collection.has(documents)) std::rename(collection.path("DOCUMENTS").c_str(), collection.path(documents).c_str());
    ToolRunOptions options;
    options.argv0 = "zu";
    ToolResult result = runTool(collection.root(), "y\n", options);
    // Seen from the main directory, DOCUMENTS and update lie inside the working directory and not
    // beside it, so both count as missing and the instructions fall back to the plain name in both
    // passes.
    EXPECT_EQ(result.out, instructions("DOCUMENTS") + "\n");
    EXPECT_EQ(result.err,
              "Could not locate ZOMA documents directory.\n"
              "This is the main ZOMA directory: run the tool inside its ``update'' directory, or hand it the "
              "downloaded update archive (zu UpdateNN.zip).\n"
              "Could not locate ZOMA update directory.\n\n"
              "Error: zu must be run from within the ZOMA update directory.\n");
    EXPECT_EQ(result.status, 255);
  }
}

// DOCUMENTS still lies beside work, so its message must not appear and the main directory hint
// stays away as well.
TEST(PreflightTest, OnlyTheMissingDirectoryIsReported) {
  Collection collection;
  collection.remove("update");
  collection.mkdir("work");
  ToolRunOptions options;
  options.argv0 = "zu";
  ToolResult result = runTool(collection.path("work"), "y\n", options);
  EXPECT_EQ(result.err,
            "Could not locate ZOMA update directory.\n\n"
            "Error: zu must be run from within the ZOMA update directory.\n");
  EXPECT_EQ(result.status, 255);
}

// The check looks for the two directories beside the working one, in any letter case, and does not
// ask for the working directory's own name: tools passes next to UpDate.
TEST(PreflightTest, AnyWorkingDirectoryBesideUpdateAndDocumentsPasses) {
  Collection collection;
  std::rename(collection.path("update").c_str(), collection.path("UpDate").c_str());
  collection.mkdir("tools");
  ToolResult result = runTool(collection.path("tools"), "y\n");
  EXPECT_EQ(result.err, kNoScript);
  EXPECT_EQ(result.status, 255);
}

TEST(PreflightTest, MissingMarkerAsksOnStandardError) {
  Collection collection;
  collection.remove("Brannock_Ivo");
  ToolResult refused = collection.run("y\nn\n");
  EXPECT_EQ(refused.out, instructions("../DOCUMENTS") + "\n\n");
  EXPECT_EQ(refused.err, kMarkerWarning);
  EXPECT_EQ(refused.status, 0);

  // The refused run left the collection as it was, so it can be used again. Accepting leads on to
  // the script search, whose error directly follows the warning on standard error.
  ToolResult accepted = collection.run("y\ny\n");
  EXPECT_EQ(accepted.out, instructions("../DOCUMENTS") + "\n\n");
  EXPECT_EQ(accepted.err, kMarkerWarning + kNoScript);
  EXPECT_EQ(accepted.status, 255);
}

TEST(PreflightTest, LeftoverLettersAnswerTheNextPrompt) {
  Collection collection;
  collection.remove("Brannock_Ivo");
  // "yes": y answers the first prompt, e the marker prompt at once.
  ToolResult result = collection.run("yes\n");
  // The missing script error is absent, which shows that the e was taken as a refusal and the
  // search never began.
  EXPECT_EQ(result.err, kMarkerWarning);
  EXPECT_EQ(result.status, 0);
  // End of input at the marker prompt is a refusal, with the line end still written.
  ToolResult ended = collection.run("y");
  EXPECT_EQ(ended.out, instructions("../DOCUMENTS") + "\n\n");
  EXPECT_EQ(ended.status, 0);
}

// An error text of kNoScript alone means that the marker warning was not shown.
TEST(PreflightTest, MarkerFoundInAnyLetterCase) {
  Collection collection;
  std::rename(collection.path("Brannock_Ivo").c_str(), collection.path("BRANNOCK_ivo").c_str());
  ToolResult result = collection.run("y\n");
  EXPECT_EQ(result.err, kNoScript);
}

}  // namespace
}  // namespace zoma::testing

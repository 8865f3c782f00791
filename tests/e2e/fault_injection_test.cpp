// Writes that fail halfway, provoked with a file-size limit in the tool's process
// (tests run as root, where permission bits stop nothing): nothing is lost,
// every failure is recorded, no temporary file remains, the count is right.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "testing/collection.h"
#include "testing/expected_text.h"
#include "testing/sid_image.h"

namespace zoma::testing {
namespace {

// Names of leftover temporary files anywhere in the collection.
std::string temporaryFiles(const Collection& collection) {
  std::string found;
  for (const auto& [path, bytes] : collection.tree()) {
    // Paths from tree() are relative to the collection's root, so a name at the top has no slash
    // before it and needs the second test.
    if (path.find("/.zoma-") != std::string::npos || path.starts_with(".zoma-")) found += path + " ";
  }
  return found;
}

// With 30000 bytes of data the whole file is above the 20000-byte limit of the save test, so
// writing it out again must fail.
SidImage bigTune() {
  SidImage tune;
  tune.name = "Big";
  tune.data = std::string(30000, '\x42');
  return tune;
}

TEST(FaultInjectionTest, CopyCutShortLeavesSourceAndNoPartialFile) {
  Collection collection;
  // The test process writes this file without a limit; only the tool's copy is stopped, at 20000
  // of the 50000 bytes.
  std::string big(50000, 'b');
  collection.write("update/big.sid", big);
  collection.mkdir("MUSICIANS");
  collection.script(1, "MOVE\nupdate/big.sid\nmusicians/\n");
  ToolResult result = collection.run("y\n", withFileSizeLimit(20000));
  EXPECT_EQ(collection.read("update/Errors01.zom"),
            record(2, "MOVE: Stream error during file copy.", "../MUSICIANS/big.sid"));
  EXPECT_EQ(result.err, errorSummary(1, "Errors01.zom"));
  EXPECT_EQ(collection.read("update/big.sid"), big);
  // A cut copy could stay under the final name or under a temporary one, so both are looked for.
  EXPECT_FALSE(collection.has("MUSICIANS/big.sid"));
  EXPECT_EQ(temporaryFiles(collection), "");
}

// The group whose commit failed runs again change by change, unseen: one
// progress display, each record once, as in a run made change by change.
TEST(FaultInjectionTest, AFailedCommitShowsTheProgressAndEachRecordOnce) {
  Collection collection;
  collection.write("update/big.sid", std::string(50000, 'b'));
  collection.mkdir("MUSICIANS");
  // Every script line counts: the MKDIR items are 2 and 3, the MOVE has its source on 5 and its
  // destination on 6, and the DELETE item is 8. The failures are therefore recorded at 5 and 8.
  collection.script(1, "MKDIR\nmusicians/a\nmusicians/b\nMOVE\nupdate/big.sid\nmusicians/\nDELETE\nmissing.sid\n");
  ToolResult result = collection.run("y\n", withFileSizeLimit(20000));
  EXPECT_EQ(outline(result.out), "<dialogue>\n<progress>");
  EXPECT_EQ(collection.read("update/Errors01.zom"),
            record(5, "MOVE: Stream error during file copy.", "../MUSICIANS/big.sid") +
                record(8, "DELETE: File or directory not found.", "missing.sid"));
  EXPECT_EQ(result.err, errorSummary(2, "Errors01.zom"));
  // The items before the failing MOVE keep their effect, although the commit they shared with it
  // failed.
  EXPECT_TRUE(collection.has("MUSICIANS/a") && collection.has("MUSICIANS/b"));
}

TEST(FaultInjectionTest, ReplaceWhoseCopyFailsKeepsTheOldFile) {
  Collection collection;
  collection.write("update/x.sid", std::string(50000, 'n'));
  // The old file differs from the target only in letter case, so a REPLACE that succeeds takes its
  // place; it may go only once the new copy is complete.
  collection.write("MUSICIANS/X.SID", "old tune");
  collection.script(1, "REPLACE\nupdate/x.sid\nmusicians/x.sid\n");
  collection.run("y\n", withFileSizeLimit(20000));
  EXPECT_EQ(collection.read("update/Errors01.zom"),
            record(2, "REPLACE: Stream error during file copy.", "../MUSICIANS/x.sid"));
  EXPECT_EQ(collection.read("MUSICIANS/X.SID"), "old tune");
  EXPECT_EQ(temporaryFiles(collection), "");
}

TEST(FaultInjectionTest, TuneSaveCutShortLeavesTheTuneAsItWas) {
  Collection collection;
  std::string original = bigTune().bytes();
  collection.write("MUSICIANS/big.sid", original);
  collection.script(1, "TITLE\nmusicians/big.sid\nNew name\n");
  ToolResult result = collection.run("y\n", withFileSizeLimit(20000));
  EXPECT_EQ(collection.read("update/Errors01.zom"),
            record(2, "TITLE: Could not save sidtune file.", "../MUSICIANS/big.sid"));
  EXPECT_EQ(result.err, errorSummary(1, "Errors01.zom"));
  // The original is itself longer than the limit, so a save that truncated it and wrote it again
  // in place could not pass this comparison.
  EXPECT_EQ(collection.read("MUSICIANS/big.sid"), original);
  EXPECT_EQ(temporaryFiles(collection), "");
}

TEST(FaultInjectionTest, RecordsBeyondAFullErrorFileAreStillCounted) {
  Collection collection;
  std::string script = "DELETE\n";
  for (int i = 0; i < 10; ++i) script += "missing/file" + std::to_string(i) + "\n";
  collection.script(1, script);
  ToolResult result = collection.run("y\n", withFileSizeLimit(200));
  std::string expected;
  for (int i = 0; i < 10; ++i)
    expected += record(i + 2, "DELETE: File or directory not found.", "missing/file" + std::to_string(i));
  // Each record takes 63 bytes, 45 for the message line and 18 for the indented path. Three make
  // 189, and the fourth is cut after 11 bytes, at the limit of 200.
  EXPECT_EQ(collection.read("update/Errors01.zom"), expected.substr(0, 200));
  // Three records fit whole; the summary says that the other seven are missing.
  std::string summary = errorSummary(10, "Errors01.zom");
  // The warning stands directly after the summary's first line, hence the insertion behind the
  // first newline.
  summary.insert(summary.find('\n') + 1,
                 "Warning: ``Errors01.zom'' is incomplete: 7 of the 10 records could not be written to it "
                 "(the drive is full).\n");
  EXPECT_EQ(result.err, summary);
  EXPECT_EQ(result.status, 255);
}

TEST(FaultInjectionTest, FilingTheScriptCutShortIsOneError) {
  Collection collection;
  // The padding makes the script itself longer than the limit, so its one item succeeds and only
  // the copy into DOCUMENTS fails.
  std::string script = "MKDIR\nnew\n" + std::string(30000, ';') + "\n";
  collection.script(1, script);
  ToolResult result = collection.run("y\n", withFileSizeLimit(20000));
  EXPECT_EQ(collection.read("update/Errors01.zom"),
            record(0, "MKDIR: Stream error during file copy.", "../DOCUMENTS/Update01.zom"));
  EXPECT_EQ(result.err, errorSummary(1, "Errors01.zom"));
  // The script must stay in update when its filing fails, since no complete copy was made.
  EXPECT_EQ(collection.read("update/Update01.zom"), script);
  EXPECT_FALSE(collection.has("DOCUMENTS/Update01.zom"));
  EXPECT_TRUE(collection.has("new"));
  EXPECT_EQ(temporaryFiles(collection), "");
}

}  // namespace
}  // namespace zoma::testing

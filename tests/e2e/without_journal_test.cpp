// A journal that cannot be written (a full drive, provoked with a file-size
// limit below the journal's first record, as tests run as root): the tool
// asks whether to go on without being able to undo, the default being no; on
// yes the update is made as the tool made it before it had a journal, and
// undo then says only what is true.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>

#include "testing/archive_builder.h"
#include "testing/collection.h"
#include "testing/expected_text.h"

namespace zoma::testing {
namespace {

ToolRunOptions undo() {
  ToolRunOptions options;
  options.arguments = {"--undo"};
  return options;
}

// Every file the update writes is smaller than the limit; the journal's first
// record is not.
constexpr rlim_t kLimit = 64;

void build(const Collection& c) {
  c.write("MUSICIANS/Old.sid", "old");
  c.script(1, "MKDIR\nmusicians/new\nDELETE\nmusicians/old.sid\n");
}

const std::string kWarning =
    "Warning: Could not write the journal ``../.zoma-journal/journal'': the drive is full.\n"
    "Without its journal the update can be neither resumed after an interruption nor\n"
    "undone. Nothing was changed yet: make room on the drive (or make the collection\n"
    "writable) and run the tool again, or go on without being able to undo the update.\n\n";
const std::string kQuestion = "Do you wish to continue? (y/n) : \n";

TEST(WithoutJournalTest, DeclinedOrUnansweredTheRunChangesNothing) {
  const struct {
    const char* name;
    const char* answers;
    int status;
    std::string err;
  } cases[] = {
      {"end of input", "y\n", 255, kWarning + "Error: No answer was given (end of input).\n"},
      {"no", "y\nn\n", 0, kWarning},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Collection c;
    build(c);
    const auto before = c.tree();
    ToolResult result = c.run(k.answers, withFileSizeLimit(kLimit));
    EXPECT_EQ(result.status, k.status);
    EXPECT_EQ(result.out, dialogue() + kQuestion);
    EXPECT_EQ(result.err, k.err);
    EXPECT_EQ(c.tree(), before);
    // What the journal's start left is gone: no journal claims a run.
    EXPECT_FALSE(c.has(kJournalDir));
  }
}

TEST(WithoutJournalTest, OnYesTheUpdateIsMadeAndUndoSaysThereIsNothingToUndo) {
  // The journal of an earlier update, #01, is replaced by none.
  Collection c, reference;
  for (const Collection* collection : {&c, &reference}) {
    collection->write("MUSICIANS/Old.sid", "old");
    collection->script(1, "MKDIR\nmusicians/first\n");
    ASSERT_EQ(collection->run("y\n").status, 0);
    ASSERT_FALSE(collection->journal().empty());
    collection->script(2, "MKDIR\nmusicians/new\nDELETE\nmusicians/old.sid\n", false);
  }
  ToolResult journaled = reference.run("y\n");
  ASSERT_EQ(journaled.status, 0) << journaled.err;
  ToolResult result = c.run("y\ny\n", withFileSizeLimit(kLimit));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, kWarning);
  EXPECT_EQ(outline(result.out), "<dialogue>\n" + kQuestion + "<progress>" + successText());
  EXPECT_EQ(c.tree(), reference.tree());
  EXPECT_FALSE(c.has(kJournalDir));

  const auto after = c.tree();
  ToolResult undone = runTool(c.updateDir(), "y\n", undo());
  EXPECT_EQ(undone.status, 1);
  EXPECT_EQ(undone.err,
            "Nothing to undo: no update is recorded here (``.zoma-journal'' is in neither this directory nor its "
            "parent).\n");
  EXPECT_EQ(c.tree(), after);
}

// Where the journal directory could not be removed, a run without its journal
// leaves a mark in it: undo names that, and the next update starts afresh.
TEST(WithoutJournalTest, TheMarkOfARunWithoutItsJournal) {
  Collection c, reference;
  build(c);
  build(reference);
  c.mkdir(kJournalDir);
  c.write(std::string(kJournalDir) + "/without-journal", "");
  const auto before = c.tree();
  ToolResult undone = runTool(c.root(), "y\n", undo());
  EXPECT_EQ(undone.status, 1);
  EXPECT_EQ(undone.err, "Nothing to undo: the last update ran without its journal, so it cannot be undone.\n");
  EXPECT_EQ(c.tree(), before);

  ToolResult run = c.run("y\n");
  ToolResult fresh = reference.run("y\n");
  EXPECT_EQ(run.status, fresh.status);
  EXPECT_EQ(run.out, fresh.out);
  EXPECT_EQ(run.err, fresh.err);
  EXPECT_EQ(c.tree(), reference.tree());
  EXPECT_EQ(c.journal().count("without-journal"), 0u);
}

}  // namespace
}  // namespace zoma::testing

namespace zoma::testing {
namespace {

// An update archive's files are held until the first commit, which needs the
// journal: without it, the run stops, nothing changed.
TEST(WithoutJournalTest, AnUpdateFromItsArchiveNeedsItsJournal) {
  Collection c;
  c.write("MUSICIANS/Old.sid", "old");
  c.remove("update");
  c.mkdir("update");
  TempDir work;
  std::string zip = work / "Update01.zip";
  writeFile(zip, buildArchive(ArchiveFormat::kZip,
                              {fileEntry("Update01.zom", "MKDIR\nmusicians/new\nDELETE\nmusicians/old.sid\n")}));
  const auto before = c.tree();
  ToolRunOptions options = withFileSizeLimit(kLimit);
  options.arguments = {zip};
  ToolResult result = c.run("y\ny\n", options);
  EXPECT_EQ(result.status, 255);
  EXPECT_NE(result.err.find("Error: Could not write the journal ``../.zoma-journal/journal'': the drive is full.\n"
                            "Nothing was changed. Without its journal an update could not be resumed or undone;\n"
                            "make room on the drive (or make the collection writable), then run the tool again.\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("Warning: "), std::string::npos) << "asked to go on without the journal";
  EXPECT_EQ(c.tree(), before);
  EXPECT_FALSE(c.has(kJournalDir));
}

}  // namespace
}  // namespace zoma::testing

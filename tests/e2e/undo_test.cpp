// Undo after the user changed the collection: what changed since the update
// is kept beside its place and named, a directory that holds other files
// stays, a change that cannot be taken back is named and the journal stays
// for another try; the summary names the collection and counts paths.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "journal/journal_format.h"
#include "testing/collection.h"
#include "testing/mounted_image.h"
#include "testing/sid_image.h"

namespace zoma::testing {
namespace {

using Tree = std::map<std::string, std::string>;

ToolRunOptions undo() {
  ToolRunOptions options;
  options.arguments = {"--undo"};
  return options;
}

const std::string kBanner = "\nZOMA Update Tool   Version 2.8.2\n\n";
const std::string kQuestion = "Do you wish to continue? (y/n) : \n";

// An update that makes a directory, brings a file into it, edits a tune and
// deletes a file.
void build(const Collection& c) {
  SidImage tune;
  tune.name = "Old title";
  c.write("MUSICIANS/A/Tune.sid", tune.bytes());
  c.write("MUSICIANS/A/Gone.sid", "gone");
  c.write("update/new.sid", "new");
  c.script(5,
           "MKDIR\nmusicians/B\nMOVE\nupdate/new.sid\nmusicians/b/\nTITLE\nmusicians/a/tune.sid\nNew title\n"
           "DELETE\nmusicians/a/gone.sid\n");
}

// The update above, run to success.
void applyUpdate(const Collection& c) {
  build(c);
  ToolResult run = c.run("y\n");
  ASSERT_EQ(run.status, 0) << run.err;
}

TEST(UndoTest, WhatChangedSinceTheUpdateIsKeptBesideItAndNamed) {
  Collection c;
  build(c);
  Tree expected = c.tree();
  ASSERT_EQ(c.run("y\n").status, 0);
  // The user edits the tune the update edited and the file it brought, puts a
  // file of their own where it deleted one, and adds two files. Undo names
  // them in the order the update changed them.
  const std::string editedTune = c.read("MUSICIANS/A/Tune.sid") + "edited";
  c.write("MUSICIANS/A/Tune.sid", editedTune);
  c.write("MUSICIANS/B/new.sid", "new, edited");
  c.write("MUSICIANS/A/Gone.sid", "my own");
  c.write("MUSICIANS/A/Added.txt", "added");
  c.write("MUSICIANS/B/Mine.txt", "mine");

  ToolResult result = runTool(c.root(), "y\n", undo());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            kBanner +
                "The last update, #05 (``update/Update05.zom''), completed successfully.\n"
                "Undo puts the collection ``" + c.root() + "'' back as it was before that update:\n"
                "  files put back as they were: 4, files removed: 1,\n"
                "  directories removed: 0, created again: 0.\n"
                "Changed since the update, these files are kept under a new name beside them:\n"
                "  ``MUSICIANS/B/new.sid'' as ``MUSICIANS/B/new.sid.zoma-saved''\n"
                "  ``MUSICIANS/A/Tune.sid'' as ``MUSICIANS/A/Tune.sid.zoma-saved''\n"
                "  ``MUSICIANS/A/Gone.sid'' as ``MUSICIANS/A/Gone.sid.zoma-saved''\n"
                "These directories stay, as they hold files that the update did not bring:\n"
                "  ``MUSICIANS/B''\n"
                "\n" + kQuestion +
                "The update was undone.\n"
                "Left in place: ``MUSICIANS/B'', which holds files that the update did not bring.\n"
                "Changed since the update: ``MUSICIANS/B/new.sid''; your version is now "
                "``MUSICIANS/B/new.sid.zoma-saved''.\n"
                "Changed since the update: ``MUSICIANS/A/Tune.sid''; your version is now "
                "``MUSICIANS/A/Tune.sid.zoma-saved''.\n"
                "Changed since the update: ``MUSICIANS/A/Gone.sid''; your version is now "
                "``MUSICIANS/A/Gone.sid.zoma-saved''.\n"
                "Compare your versions with the files put back and keep what you need.\n"
                "Remove what is left in place once you no longer need it.\n");
  // Everything is as before the update, and nothing of the user's is lost.
  expected["MUSICIANS/A/Tune.sid.zoma-saved"] = editedTune;
  expected["MUSICIANS/A/Gone.sid.zoma-saved"] = "my own";
  expected["MUSICIANS/A/Added.txt"] = "added";
  expected["MUSICIANS/B/"] = "";
  expected["MUSICIANS/B/new.sid.zoma-saved"] = "new, edited";
  expected["MUSICIANS/B/Mine.txt"] = "mine";
  EXPECT_EQ(c.tree(), expected);
  EXPECT_FALSE(c.has(kJournalDir));
}

// A saved name that is taken gives way to the next.
TEST(UndoTest, ASavedNameThatIsTakenGivesWayToTheNext) {
  Collection c;
  ASSERT_NO_FATAL_FAILURE(applyUpdate(c));
  c.write("MUSICIANS/A/Tune.sid", "mine");
  c.write("MUSICIANS/A/Tune.sid.zoma-saved", "an earlier one");
  ToolResult result = runTool(c.updateDir(), "y\n", undo());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("  ``MUSICIANS/A/Tune.sid'' as ``MUSICIANS/A/Tune.sid.zoma-saved-2''\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(c.read("MUSICIANS/A/Tune.sid.zoma-saved"), "an earlier one");
  EXPECT_EQ(c.read("MUSICIANS/A/Tune.sid.zoma-saved-2"), "mine");
}

// The summary counts each path once, however many groups changed it, and
// names the error file only where there is one to remove.
TEST(UndoTest, TheSummaryCountsPathsAndNamesTheCollection) {
  const struct {
    const char* name;
    bool failing;
    const char* errorsClause;
  } cases[] = {
      {"successful", false, "."},
      {"with errors", true, ", and ``update/Errors05.zom'' removed."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Collection c;
    c.write("MUSICIANS/A/Tune.sid", SidImage().bytes());
    c.write("MUSICIANS/A/Gone.sid", "gone");
    c.mkdir("MUSICIANS/Empty");
    // The tune is edited before and after 4100 directories: a group is
    // committed once it holds 4096 changes, so two groups keep a version of it.
    std::string script = "TITLE\nmusicians/a/tune.sid\nFirst\nMKDIR\nmusicians/many\n";
    for (int i = 0; i < 4100; ++i) script += "musicians/many/d" + std::to_string(i) + "\n";
    script += "TITLE\nmusicians/a/tune.sid\nSecond\nDELETE\nmusicians/a/gone.sid\nmusicians/empty\n";
    if (k.failing) script += "DELETE\nmusicians/missing.sid\n";
    c.script(5, script);
    const Tree before = c.tree();
    ToolResult run = c.run("y\n");
    ASSERT_EQ(run.status, k.failing ? 255 : 0) << run.err;
    Journal journal;
    std::string problem;
    ASSERT_TRUE(decodeJournal(c.read(std::string(kJournalDir) + "/journal"), journal, problem)) << problem;
    int keptVersionsOfTheTune = 0;
    for (const JournalRecord& record : journal.records)
      keptVersionsOfTheTune += record.type == JournalRecord::kKeep && record.path == "MUSICIANS/A/Tune.sid";
    ASSERT_EQ(keptVersionsOfTheTune, 2);

    ToolResult result = runTool(c.updateDir(), "y\n", undo());
    EXPECT_EQ(result.status, 0) << result.err;
    // Put back: the tune, Gone.sid and, where it was filed, the script;
    // removed: the filed copy; 4101 directories made, one removed.
    std::string putBack = k.failing ? "2" : "3";
    std::string removed = k.failing ? "0" : "1";
    EXPECT_EQ(result.out, kBanner + "The last update, #05 (``update/Update05.zom''), completed " +
                              (k.failing ? "with errors" : "successfully") +
                              ".\n"
                              "Undo puts the collection ``" + c.root() + "'' back as it was before that update:\n"
                              "  files put back as they were: " + putBack + ", files removed: " + removed + ",\n"
                              "  directories removed: 4101, created again: 1" + k.errorsClause + "\n\n" +
                              kQuestion + "The update was undone.\n");
    EXPECT_EQ(c.tree(), before);
  }
}

// A change that cannot be taken back (a directory stands where a file is to
// return) is named; the journal stays, marked, so that neither an update nor
// its summary takes it for an interrupted run; once the cause is gone, undo
// finishes.
TEST(UndoTest, AnUndoThatCannotFinishSaysWhatIsLeftAndCanBeRepeated) {
  Collection c;
  build(c);
  const Tree before = c.tree();
  ASSERT_EQ(c.run("y\n").status, 0);
  c.remove("MUSICIANS/A/Tune.sid");
  c.write("MUSICIANS/A/Tune.sid/inside.txt", "in the way");

  ToolResult failed = runTool(c.root(), "y\n", undo());
  EXPECT_EQ(failed.status, 255);
  EXPECT_EQ(failed.err,
            "Error: Could not put back ``MUSICIANS/A/Tune.sid'': something else is in its place.\n"
            "1 changes could not be taken back; the journal stays in ``.zoma-journal'' so that undo can be tried "
            "again.\n"
            "Mend the cause, then run zoma-update --undo again.\n");
  EXPECT_TRUE(c.has(kJournalDir));

  // The script is back in update/: an update would run it again.
  ASSERT_TRUE(c.has("update/Update05.zom"));
  const auto journal = c.journal();
  ToolResult update = c.run("y\n");
  EXPECT_EQ(update.status, 255);
  EXPECT_EQ(update.err,
            "\nError: The journal ``../.zoma-journal/journal'' records an undo of ``update/Update05.zom'' that did "
            "not finish.\n"
            "Nothing was changed.\n"
            "Run ``zoma-update --undo'' again to finish taking that update back.\n");
  EXPECT_EQ(c.journal(), journal);

  ToolResult declined = runTool(c.root(), "n\n", undo());
  EXPECT_EQ(declined.status, 0);
  EXPECT_EQ(declined.out.substr(0, declined.out.find('\n', kBanner.size()) + 1),
            kBanner + "The last update, #05 (``update/Update05.zom''), completed successfully; an undo of it did not "
                      "finish.\n");
  EXPECT_EQ(c.journal(), journal);

  c.remove("MUSICIANS/A/Tune.sid");
  ToolResult finished = runTool(c.root(), "y\n", undo());
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(c.tree(), before);
  EXPECT_FALSE(c.has(kJournalDir));
}

TEST(UndoTest, NoAnswerChangesNothing) {
  Collection c;
  ASSERT_NO_FATAL_FAILURE(applyUpdate(c));
  const Tree after = c.tree();
  const auto journal = c.journal();
  ToolResult result = runTool(c.root(), "", undo());
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err, "Error: No answer was given (end of input).\n");
  EXPECT_TRUE(result.out.ends_with("\n" + kQuestion)) << result.out;
  EXPECT_EQ(c.tree(), after);
  EXPECT_EQ(c.journal(), journal);
}

// What each change left is recorded, so that undo can tell it from a change
// made since: every file the update brought or replaced matches its record.
TEST(UndoTest, TheJournalRecordsWhatEachChangeLeft) {
  Collection c;
  ASSERT_NO_FATAL_FAILURE(applyUpdate(c));
  Journal journal;
  std::string problem;
  ASSERT_TRUE(decodeJournal(c.read(std::string(kJournalDir) + "/journal"), journal, problem)) << problem;
  int files = 0, removals = 0;
  for (const JournalRecord& record : journal.records) {
    if (record.type != JournalRecord::kAbsent && record.type != JournalRecord::kKeep) continue;
    SCOPED_TRACE(record.path);
    if (record.left.kind == LeftBehind::kNothing) {
      ++removals;
      EXPECT_FALSE(c.has(record.path));
      continue;
    }
    ASSERT_EQ(record.left.kind, LeftBehind::kFile);
    ++files;
    std::string bytes = c.read(record.path);
    EXPECT_EQ(record.left.size, bytes.size());
    EXPECT_EQ(record.left.hash, fnv64(bytes));
  }
  // new.sid in B, the tune, the filed script; Gone.sid, update/new.sid, the
  // error file and the script in update/.
  EXPECT_EQ(files, 3);
  EXPECT_EQ(removals, 4);
  const JournalRecord& finish = journal.records.back();
  EXPECT_TRUE(finish.counted);
  EXPECT_EQ(finish.numbers[1], 0u);
}

}  // namespace
}  // namespace zoma::testing

namespace zoma::testing {
namespace {

// The update of the journal's tests, the script written in small letters.
void buildMixed(const Collection& c) {
  SidImage tune;
  tune.name = "Old title";
  c.write("MUSICIANS/A/Tune.sid", tune.bytes());
  c.write("MUSICIANS/A/Gone.sid", "gone");
  c.write("MUSICIANS/A/Old.sid", "old");
  c.mkdir("MUSICIANS/Empty");
  c.write("update/new.sid", "new");
  c.write("update/fixed.sid", "fixed");
  c.script(5,
           "MKDIR\nmusicians/B\nMOVE\nupdate/new.sid\nmusicians/b/\nREPLACE\nupdate/fixed.sid\nmusicians/a/old.sid\n"
           "DELETE\nmusicians/a/gone.sid\nmusicians/empty\nTITLE\nmusicians/a/tune.sid\nNew title\n");
}

// What undo says it will do, its collection's path left out.
std::string summaryOf(const Collection& c) {
  ToolResult result = runTool(c.root(), "n\n", undo());
  EXPECT_EQ(result.status, 0) << result.err;
  std::string text = result.out;
  std::size_t at = text.find(c.root());
  if (at != std::string::npos) text.replace(at, c.root().size(), "<collection>");
  return text;
}

// The same update counts the same paths on every drive, whatever records its
// journal holds there (second names or copies, names in other letter case).
// On ext4 the script's spelling "old.sid" is a file of its own, made beside
// the "Old.sid" it replaces: one more file removed.
TEST(UndoTest, TheSummaryCountsTheSamePathsOnEveryFileSystem) {
  const struct {
    const char* name;
    std::optional<FsType> type;
    const char* counts;
  } cases[] = {
      {"ext4", std::nullopt, "  files put back as they were: 6, files removed: 3,\n"},
      {"fat32", FsType::kFat32, "  files put back as they were: 6, files removed: 2,\n"},
      {"exfat", FsType::kExfat, "  files put back as they were: 6, files removed: 2,\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<MountedImage> image;
    std::unique_ptr<ScopedTempBase> onImage;
    if (k.type) {
      image = std::make_unique<MountedImage>(*k.type);
      if (!image->unavailableReason().empty()) GTEST_SKIP() << image->unavailableReason();
      onImage = std::make_unique<ScopedTempBase>(image->path());
    }
    Collection c;
    buildMixed(c);
    const auto before = c.tree();
    ASSERT_EQ(c.run("y\n").status, 0);
    // Undo straight after the update: a FUSE driver may still answer for a
    // name in the spelling the update replaced.
    EXPECT_EQ(summaryOf(c), kBanner +
                                "The last update, #05 (``update/Update05.zom''), completed successfully.\n"
                                "Undo puts the collection ``<collection>'' back as it was before that update:\n" +
                                k.counts + "  directories removed: 1, created again: 1.\n\n" + kQuestion);
    ToolResult undone = runTool(c.root(), "y\n", undo());
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(undone.out.substr(undone.out.rfind(kQuestion)), kQuestion + "The update was undone.\n");
    EXPECT_EQ(c.tree(), before);
  }
}

}  // namespace
}  // namespace zoma::testing

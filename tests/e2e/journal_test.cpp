// The journal of an update seen from outside: undo after complete and failed
// runs, from either directory; journals that cannot be trusted; resuming; and
// an update that was filed already.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "journal/journal_format.h"
#include "testing/collection.h"
#include "testing/sid_image.h"

namespace zoma::testing {
namespace {

ToolRunOptions withArguments(std::vector<std::string> arguments) {
  ToolRunOptions options;
  options.arguments = std::move(arguments);
  return options;
}

// Returns the permission bits with setuid, setgid and sticky, or 0 when stat fails, so a file that
// is not there cannot pass for one with mode 0600.
mode_t modeOf(const Collection& c, const std::string& relative) {
  struct stat info;
  return ::stat(c.path(relative).c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A collection and an update that touches every kind of change; with failing,
// two of its items fail.
void build(const Collection& c, bool failing) {
  // The tune gets mode 0600 so that a rewrite by TITLE and a later undo have something besides
  // bytes to preserve.
  SidImage tune;
  tune.name = "Old title";
  c.write("MUSICIANS/A/Tune.sid", tune.bytes());
  ::chmod(c.path("MUSICIANS/A/Tune.sid").c_str(), 0600);
  c.write("MUSICIANS/A/Gone.sid", "gone");
  c.write("MUSICIANS/A/Old.sid", "old");
  c.mkdir("MUSICIANS/Empty");
  c.write("update/new.sid", "new");
  c.write("update/fixed.sid", "fixed");
  std::string script =
      "MKDIR\nmusicians/B\n"
      "MOVE\nupdate/new.sid\nmusicians/b/\n"
      "REPLACE\nupdate/fixed.sid\nmusicians/a/old.sid\n"
      "DELETE\nmusicians/a/gone.sid\nmusicians/empty\n"
      "TITLE\nmusicians/a/tune.sid\nNew title\n";
  // The first added item names a file that does not exist. The second finds old.sid, but by then
  // REPLACE has put the bytes "fixed" there, which are no tune.
  if (failing) script += "DELETE\nmusicians/missing.sid\nTITLE\nmusicians/a/old.sid\nNot a tune\n";
  c.script(5, script);
}

TEST(JournalTest, UndoAfterASuccessfulRunRestoresEverythingOnce) {
  Collection c;
  build(c, false);
  // The snapshot is taken after build, so it includes the script and the two files in update/, and
  // undo has to bring those back too.
  const auto before = c.tree();
  ASSERT_EQ(c.run("y\n").status, 0);
  ASSERT_NE(c.tree(), before);
  EXPECT_FALSE(c.journal().empty());
  // The update ran in update/, while this undo starts in the main directory; the journal must be
  // found from both.
  ToolResult undo = runTool(c.root(), "y\n", withArguments({"--undo"}));
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_NE(undo.out.find("The last update, #05 (``update/Update05.zom''), completed successfully."),
            std::string::npos)
      << undo.out;
  EXPECT_NE(undo.out.find("The update was undone."), std::string::npos);
  EXPECT_EQ(c.tree(), before);
  // The tree maps paths to contents and says nothing of permissions, so the mode needs its own
  // check.
  EXPECT_EQ(modeOf(c, "MUSICIANS/A/Tune.sid"), 0600u);
  EXPECT_FALSE(c.has(kJournalDir));
  // The first undo removed the journal, so a second one ends with 1 and must leave the restored
  // tree alone.
  ToolResult again = runTool(c.root(), "y\n", withArguments({"--undo"}));
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("Nothing to undo"), std::string::npos) << again.err;
  EXPECT_EQ(c.tree(), before);
}

TEST(JournalTest, UndoAfterARunWithErrorsWorksFromTheUpdateDirectory) {
  Collection c;
  build(c, true);
  const auto before = c.tree();
  ASSERT_EQ(c.run("y\n").status, 255);
  // The error file was not in the snapshot, so the tree comparison below also proves that undo
  // removes it.
  ASSERT_TRUE(c.has("update/Errors05.zom"));
  ToolResult undo = runTool(c.updateDir(), "y\n", withArguments({"--undo"}));
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_NE(undo.out.find("completed with errors"), std::string::npos) << undo.out;
  EXPECT_EQ(c.tree(), before);
}

TEST(JournalTest, UndoOfAFinishedUpdateWhoseDirectoryIsGone) {
  Collection c;
  build(c, false);
  const auto before = c.tree();
  ASSERT_EQ(c.run("y\n").status, 0);
  // The snapshot holds files below update/, so undo must create the directory again and fill it
  // from what the journal kept.
  c.remove("update");
  EXPECT_EQ(runTool(c.root(), "y\n", withArguments({"--undo"})).status, 0);
  EXPECT_EQ(c.tree(), before);
}

TEST(JournalTest, DeclinedUndoChangesNothing) {
  Collection c;
  build(c, false);
  ASSERT_EQ(c.run("y\n").status, 0);
  const auto after = c.tree();
  const auto journal = c.journal();
  EXPECT_EQ(runTool(c.root(), "n\n", withArguments({"--undo"})).status, 0);
  EXPECT_EQ(c.tree(), after);
  // Declining must keep the journal as it was, so that the update can still be undone later.
  EXPECT_EQ(c.journal(), journal);
}

// A finished run's journal without its last line reads as a run interrupted in
// its finish.
void dropFinish(const Collection& c) {
  std::string journal = c.read(std::string(kJournalDir) + "/journal");
  // The search starts at size - 2 to step over the newline that ends the last line. For "a\nb\n"
  // it starts at 2, finds the newline at 1 and erases from 2, leaving "a\n". A journal of one line
  // is emptied, because npos + 1 is 0.
  journal.erase(journal.rfind('\n', journal.size() - 2) + 1);
  c.write(std::string(kJournalDir) + "/journal", journal);
}

TEST(JournalTest, InterruptedRunIsResumedToTheSameEnd) {
  Collection c;
  build(c, true);
  ToolResult first = c.run("y\n");
  ASSERT_EQ(first.status, 255);
  const auto after = c.tree();
  dropFinish(c);
  // The resumed run is given two answers where the first run needed one.
  ToolResult resumed = c.run("y\ny\n");
  EXPECT_EQ(resumed.status, 255) << resumed.err;
  EXPECT_NE(resumed.out.find("An interrupted run of update #05 stopped while filing ``../update/Update05.zom''."),
            std::string::npos)
      << resumed.out;
  EXPECT_EQ(c.tree(), after);
  // Standard error must match as well: the resumed run reports the failures of the whole update,
  // not just of the part it did itself.
  EXPECT_EQ(resumed.err, first.err);
}

// The journal directory as the previous release left it: kept files ("7")
// and new ones ("new-3") directly in it, not in subdirectories.
void flattenJournal(const Collection& c) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(c.root()) / kJournalDir;
  for (const fs::directory_entry& sub : fs::directory_iterator(dir)) {
    // Files moved up into dir during this loop may or may not turn up in it, as the standard
    // leaves that open; this test passes over them.
    if (!sub.is_directory()) continue;
    // A file 7 in kept-0 becomes "7", and a file 3 in a directory whose name starts with "new-"
    // becomes "new-3". The rename replaces an existing target, so this relies on numbers not
    // recurring among directories of the same kind.
    bool staged = sub.path().filename().string().rfind("new-", 0) == 0;
    for (const fs::directory_entry& file : fs::directory_iterator(sub.path()))
      fs::rename(file.path(), dir / ((staged ? "new-" : "") + file.path().filename().string()));
    // Removes just an empty directory and throws otherwise, so a file left behind would fail the
    // test.
    fs::remove(sub.path());
  }
}

TEST(JournalTest, AJournalOfThePreviousReleaseIsResumedAndUndone) {
  Collection c;
  build(c, true);
  const auto before = c.tree();
  ToolResult first = c.run("y\n");
  ASSERT_EQ(first.status, 255);
  const auto after = c.tree();
  flattenJournal(c);
  // These two checks make sure the flattening took effect; without them the test could pass on the
  // current layout.
  ASSERT_FALSE(c.has(std::string(kJournalDir) + "/kept-0"));
  ASSERT_TRUE(c.has(std::string(kJournalDir) + "/1"));
  dropFinish(c);
  ToolResult resumed = c.run("y\ny\n");
  EXPECT_EQ(resumed.status, 255) << resumed.err;
  EXPECT_EQ(c.tree(), after);
  // Flattened a second time, because the resumed run may have made subdirectories again and the
  // undo is to be tried on the old layout too.
  flattenJournal(c);
  ToolResult undone = runTool(c.root(), "y\n", withArguments({"--undo"}));
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(c.tree(), before);
  EXPECT_EQ(undone.out.find(".zoma-saved"), std::string::npos) << undone.out;
}

TEST(JournalTest, RunInterruptedBeforeItsErrorFileExistedIsResumed) {
  // The first run of c ends before its first item, so a second collection shows how the whole
  // update should end.
  Collection reference, c;
  build(reference, true);
  build(c, true);
  ToolResult uninterrupted = reference.run("y\n");
  // The journal starts, then the error file cannot be created: the journal then
  // reads as a run stopped before its first item once its finish is dropped.
  c.mkdir("update/Errors05.zom");
  ASSERT_EQ(c.run("y\n").status, 255);
  // The directory in the way has to go before the resume, which needs that name for its error
  // file.
  c.remove("update/Errors05.zom");
  dropFinish(c);
  ToolResult resumed = c.run("y\ny\n");
  EXPECT_NE(resumed.out.find("from line 1 on (the group of items in flight)"), std::string::npos) << resumed.out;
  EXPECT_EQ(resumed.status, uninterrupted.status);
  EXPECT_EQ(c.tree(), reference.tree());
}

// Killed while starting its journal, before any change: nothing to undo, and
// the next run goes ahead as if there were no journal. With a kept file beside
// it the same journal is damaged, not empty, and stays for the user to check.
TEST(JournalTest, RunStoppedWhileStartingItsJournalLeavesNothingToUndo) {
  Collection reference;
  build(reference, true);
  const auto before = reference.tree();
  ToolResult uninterrupted = reference.run("y\n");
  const std::string journal = std::string(kJournalDir) + "/journal";
  // The begin record comes from a real run of the same update, so the cut journal below starts
  // with genuine bytes.
  const std::string firstLine = reference.read(journal).substr(0, reference.read(journal).find('\n'));
  const struct {
    const char* name;
    const char* journalBytes;  // null: no journal file
  } cases[] = {{"empty directory", nullptr}, {"empty journal", ""}, {"first record cut short", "cut"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The text "cut" is just a marker: null and "" give no bytes, and anything else gives the
    // first 30 bytes of the record, without its newline. Null must be tested before the pointer is
    // read.
    std::string bytes = k.journalBytes == nullptr || *k.journalBytes == '\0' ? "" : firstLine.substr(0, 30);
    Collection c;
    build(c, true);
    c.mkdir(kJournalDir);
    if (k.journalBytes != nullptr) c.write(journal, bytes);
    ToolResult undo = runTool(c.root(), "y\n", withArguments({"--undo"}));
    EXPECT_EQ(undo.status, 1);
    EXPECT_NE(undo.err.find("Nothing to undo: the last update was stopped before it changed anything."),
              std::string::npos)
        << undo.err;
    EXPECT_FALSE(c.has(kJournalDir));
    EXPECT_EQ(c.tree(), before);

    // The undo above removed the journal directory, so the same state is set up again for an
    // ordinary run.
    c.mkdir(kJournalDir);
    if (k.journalBytes != nullptr) c.write(journal, bytes);
    // A single answer is enough here, as there is no interrupted run to ask about.
    ToolResult run = c.run("y\n");
    EXPECT_EQ(run.status, uninterrupted.status) << run.err;
    EXPECT_EQ(run.err, uninterrupted.err);
    EXPECT_EQ(c.tree(), reference.tree());

    Collection kept;
    build(kept, true);
    // In the case without a journal file this writes an empty one, so that case repeats the second
    // here.
    kept.write(journal, bytes);
    kept.write(std::string(kJournalDir) + "/1", "an old version");
    ToolResult refused = runTool(kept.root(), "y\n", withArguments({"--undo"}));
    // Refusal ends with 255, unlike the 1 for nothing to undo, and the kept file must survive it.
    EXPECT_EQ(refused.status, 255);
    EXPECT_TRUE(kept.has(std::string(kJournalDir) + "/1"));
  }
}

TEST(JournalTest, JournalThatCannotBeTrustedStopsBeforeAnyChange) {
  struct Case {
    const char* name;
    void (*spoil)(const Collection&);
    const char* message;
  } cases[] = {
      {"damaged",
       [](const Collection& c) {
         std::string path = std::string(kJournalDir) + "/journal";
         std::string journal = c.read(path);
         // Flipping one bit changes the byte whatever it was, as 'a' to 'A', and keeps the file's
         // length, so the damage has to show in the content.
         journal[journal.size() / 2] ^= 0x20;
         c.write(path, journal);
       },
       "is damaged: line "},
      {"another script",
       [](const Collection& c) {
         // The finish is dropped first so that the journal reads as interrupted; only then does it
         // matter whether the script is still the same one.
         dropFinish(c);
         c.write("update/Update05.zom", c.read("update/Update05.zom") + "; changed since\n");
       },
       "records an interrupted run of ``update/Update05.zom'', not of this script."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Collection c;
    build(c, true);
    ASSERT_EQ(c.run("y\n").status, 255);
    k.spoil(c);
    // Taken after the spoiling, so the comparisons below measure the refused run alone.
    const auto spoiled = c.tree();
    const auto journal = c.journal();
    ToolResult result = c.run("y\ny\n");
    EXPECT_EQ(result.status, 255);
    EXPECT_NE(result.err.find(k.message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Nothing was changed."), std::string::npos);
    EXPECT_EQ(c.tree(), spoiled);
    EXPECT_EQ(c.journal(), journal);
  }
}

// The script is hashed in blocks: every byte of a long one counts.
TEST(JournalTest, BeginRecordHoldsTheSizeAndHashOfTheWholeScript) {
  Collection c;
  build(c, false);
  // The padding makes the script longer than 50000 bytes, and the distinct last line makes a hash
  // that stops early come out different.
  std::string script = c.read("update/Update05.zom") + std::string(50000, ';') + "\n; the end\n";
  c.write("update/Update05.zom", script);
  ASSERT_EQ(c.run("y\n").status, 0);
  Journal journal;
  std::string problem;
  ASSERT_TRUE(decodeJournal(c.read(std::string(kJournalDir) + "/journal"), journal, problem)) << problem;
  ASSERT_FALSE(journal.records.empty());
  // In the first record, number 2 is the script's size in bytes and number 3 its hash, compared
  // with one computed over the whole text at once.
  EXPECT_EQ(journal.records[0].numbers[2], script.size());
  EXPECT_EQ(journal.records[0].numbers[3], fnv64(script));
}

TEST(JournalTest, ScriptFiledAlreadyIsOneMoreCauseOfTheWarning) {
  Collection c;
  build(c, false);
  c.write("DOCUMENTS/Update05.zom", c.read("update/Update05.zom"));
  const auto before = c.tree();
  // The first answer starts the update and the second declines at the warning, which counts as a
  // normal end with status 0.
  ToolResult result = c.run("y\nn\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.err.find("This update seems to have been applied already: ``DOCUMENTS/Update05.zom'' holds "
                            "the same script.\n\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.out.find("*** WARNING ***"), std::string::npos);
  EXPECT_EQ(c.tree(), before);
}

}  // namespace
}  // namespace zoma::testing

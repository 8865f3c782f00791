// The archive mode end to end: an update archive applied from anywhere in the
// collection gives what unpacking it into update/ by hand and running the tool
// there gives, and a chain of archives what the runs one after another give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/collection_lock.h"
#include "run/run_lock.h"
#include "testing/background_run.h"
#include "testing/collection.h"
#include "testing/expected_text.h"
#include "testing/mixed_collection.h"
#include "testing/temp_dir.h"

namespace zoma::testing {
namespace {

using Files = std::map<std::string, std::string>;  // path in update/ -> bytes

bool haveZip() { return std::system("command -v zip >/dev/null 2>&1") == 0; }

// Packs every file below dir into zipPath with Debian's zip, as the update's
// maintainers do: from inside the directory, so that the entries sit at the top.
void zipDirectory(const std::string& dir, const std::string& zipPath) {
  std::string command = "cd '" + dir + "' && zip -qrX '" + zipPath + "' .";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string zipOf(const Files& files, const TempDir& where, const std::string& name) {
  std::string dir = where / (name + ".d");
  for (const auto& [path, bytes] : files) {
    makeDirs(std::filesystem::path(dir + "/" + path).parent_path().string());
    writeFile(dir + "/" + path, bytes);
  }
  std::string zip = where / name;
  zipDirectory(dir, zip);
  return zip;
}

// The collection before the updates of the chain tests.
void buildChainBase(const Collection& c) {
  c.write("MUSICIANS/A/Ann/Old.sid", "old");
  c.write("MUSICIANS/A/Ann/Gone.sid", "gone");
  c.write("DOCUMENTS/Update04.zom", "; the previous update\n");
  c.write("update/Readme.1st", "update 4's readme");
}

// Three updates, each with its script, a tune and a readme that replaces the
// one before; with failing, the second one's DELETE misses its file.
std::vector<Files> chainUpdates(bool failing) {
  return {
      {{"Update05.zom", "MKDIR\nMUSICIANS/C\nMOVE\nupdate/Cy.sid\nmusicians/c/\n"},
       {"Cy.sid", "cy"},
       {"Readme.1st", "update 5's readme"}},
      {{"Update06.zom", std::string("MOVE\nupdate/Dee.sid\nmusicians/c/\nDELETE\nmusicians/a/ann/") +
                            (failing ? "missing.sid\n" : "gone.sid\n")},
       {"Dee.sid", "dee"},
       {"readme.1st", "update 6's readme"},
       {"tools/zoma-update", "#!"}},
      {{"Update07.zom", "REPLACE\nupdate/Old.sid\nmusicians/a/ann/old.sid\n"},
       {"Old.sid", "new"},
       {"Readme.1st", "update 7's readme"}},
  };
}

// Unpacks files into update/ by hand, as a user would, replacing what is there.
void unpackByHand(const Collection& c, const Files& files) {
  for (const auto& [path, bytes] : files) {
    for (const auto& entry : std::filesystem::directory_iterator(c.updateDir())) {
      std::string name = entry.path().filename().string();
      if (path.find('/') == std::string::npos && name != path && strcasecmp(name.c_str(), path.c_str()) == 0)
        std::filesystem::remove(entry.path());
    }
    c.write("update/" + path, bytes);
  }
}

ToolResult runWithArchives(const std::string& workDir, const std::vector<std::string>& archives,
                           const std::string& input) {
  ToolRunOptions options;
  options.arguments = archives;
  return runTool(workDir, input, options);
}

TEST(ArchiveEndToEndTest, AZipMadeByZipIsAppliedFromInsideTheCollectionAsIfUnpackedByHand) {
  if (!haveZip()) GTEST_SKIP() << "Debian's zip is not installed (apt-get install zip)";
  TempDir work;
  Collection byHand, fromArchive;
  buildMixedCollection(byHand);
  buildMixedCollection(fromArchive);
  std::string zip = work / "Update05.zip";
  zipDirectory(byHand.updateDir(), zip);
  fromArchive.remove("update");
  fromArchive.mkdir("update");
  ToolResult wanted = byHand.run("y\ny\ny\n");
  // Named relative to the working directory, which the run leaves for update/.
  std::string named = std::filesystem::relative(zip, fromArchive.path("DOCUMENTS")).string();
  ASSERT_NE(named.front(), '/');
  ToolResult got = runWithArchives(fromArchive.path("DOCUMENTS"), {named}, "y\ny\ny\n");
  EXPECT_EQ(got.status, wanted.status);
  EXPECT_EQ(got.out, asArchiveRun(wanted.out, fromArchive.root(), {named}));
  EXPECT_EQ(got.err, inFull(wanted.err, fromArchive.root()));
  EXPECT_EQ(fromArchive.tree(), byHand.tree());
  EXPECT_TRUE(fromArchive.has("update/Errors05.zom"));
  // The archive's files are the update's changes: an undo takes them away too.
  ToolRunOptions undo;
  undo.arguments = {"--undo"};
  ToolResult undone = runTool(fromArchive.updateDir(), "y\n", undo);
  EXPECT_EQ(undone.status, 0) << undone.err;
  Collection untouched;
  buildMixedCollection(untouched);
  untouched.remove("update");
  untouched.mkdir("update");
  EXPECT_EQ(fromArchive.tree(), untouched.tree());
}

TEST(ArchiveEndToEndTest, AChainOfThreeArchivesEqualsThreeRunsOneAfterAnother) {
  if (!haveZip()) GTEST_SKIP() << "Debian's zip is not installed (apt-get install zip)";
  TempDir work;
  std::vector<Files> updates = chainUpdates(false);
  Collection byHand, chained;
  buildChainBase(byHand);
  buildChainBase(chained);
  std::vector<std::string> zips;
  for (std::size_t i = 0; i < updates.size(); ++i) zips.push_back(zipOf(updates[i], work, "u" + std::to_string(i) + ".zip"));
  // The page once, and each archive named as its run starts; the chain's
  // report at the end.
  std::string out, err;
  int status = -1;
  for (std::size_t i = 0; i < updates.size(); ++i) {
    unpackByHand(byHand, updates[i]);
    ToolResult run = byHand.run("y\n");
    out += asArchiveRun(run.out, chained.root(), zips, i + 1);
    err += inFull(run.err, chained.root());
    status = run.status;
    ASSERT_EQ(run.status, 0) << run.err;
  }
  out += "\nAll 3 update archives were applied: ``" + zips[0] + "'', ``" + zips[1] + "'', ``" + zips[2] + "''.\n";
  ToolResult got = runWithArchives(chained.path("MUSICIANS/A"), zips, "y\ny\ny\n");
  EXPECT_EQ(got.status, status);
  EXPECT_EQ(got.out, out);
  EXPECT_EQ(got.err, err);
  EXPECT_EQ(chained.tree(), byHand.tree());
  EXPECT_EQ(chained.read("update/Readme.1st"), "update 7's readme");
  EXPECT_FALSE(chained.has("update/readme.1st"));
}

TEST(ArchiveEndToEndTest, EveryWayAChainStopsSaysWhatWasApplied) {
  if (!haveZip()) GTEST_SKIP() << "Debian's zip is not installed (apt-get install zip)";
  struct Case {
    bool failing;
    std::string answers;
    int runsByHand;  // the runs the chain's outcome equals
    int status;
    std::string tail;  // after the last run's own output on standard error
  } cases[] = {
      {true, "y\ny\ny\n", 2, 255,
       "\nThe chain of update archives stopped at ``@1'': its update ended with status 255.\n"
       "Applied: ``@0''.\nNot applied: ``@2''.\n"},
      {false, "y\nn\ny\n", 1, 0,
       "\nThe chain of update archives stopped at ``@1'': a prompt was declined.\n"
       "Applied: ``@0''.\nNot applied: ``@1'', ``@2''.\n"},
      {false, "n\n", 0, 0,
       "\nThe chain of update archives stopped at ``@0'': a prompt was declined.\n"
       "Applied: none.\nNot applied: ``@0'', ``@1'', ``@2''.\n"},
      // The last archive's run ends the chain with the same report as the others.
      {false, "y\ny\nn\n", 2, 0,
       "\nThe chain of update archives stopped at ``@2'': a prompt was declined.\n"
       "Applied: ``@0'', ``@1''.\nNot applied: ``@2''.\n"},
      {false, "y\n", 1, 0,
       "\nThe chain of update archives stopped at ``@1'': the input ended at a prompt.\n"
       "Applied: ``@0''.\nNot applied: ``@1'', ``@2''.\n"},
      {false, "", 0, 0,
       "\nThe chain of update archives stopped at ``@0'': the input ended at a prompt.\n"
       "Applied: none.\nNot applied: ``@0'', ``@1'', ``@2''.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    TempDir work;
    std::vector<Files> updates = chainUpdates(c.failing);
    Collection byHand, chained;
    buildChainBase(byHand);
    buildChainBase(chained);
    std::vector<std::string> zips;
    std::string tail = c.tail;
    for (std::size_t i = 0; i < updates.size(); ++i) {
      zips.push_back(zipOf(updates[i], work, "u" + std::to_string(i) + ".zip"));
      for (std::size_t at; (at = tail.find("@" + std::to_string(i))) != std::string::npos;) tail.replace(at, 2, zips[i]);
    }
    std::string out, err;
    std::size_t number = 1;
    for (; number <= static_cast<std::size_t>(c.runsByHand); ++number) {
      unpackByHand(byHand, updates[number - 1]);
      ToolResult run = byHand.run("y\n");
      out += asArchiveRun(run.out, chained.root(), zips, number);
      err += inFull(run.err, chained.root());
    }
    // The declined run: its dialogue up to the prompt, and nothing changed.
    if (!c.failing) out += archivePage(chained.root(), zips, number);
    ToolResult got = runWithArchives(chained.root(), zips, c.answers);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, out);
    EXPECT_EQ(got.err, err + tail);
    EXPECT_EQ(chained.tree(), byHand.tree());
  }
}

TEST(ArchiveEndToEndTest, TheChainHoldsTheCollectionsLockFromItsFirstRunToItsLast) {
  if (!haveZip()) GTEST_SKIP() << "Debian's zip is not installed (apt-get install zip)";
  TempDir work;
  std::vector<Files> updates = chainUpdates(false);
  Collection chained;
  buildChainBase(chained);
  ToolRunOptions options;
  for (std::size_t i = 0; i < updates.size(); ++i)
    options.arguments.push_back(zipOf(updates[i], work, "u" + std::to_string(i) + ".zip"));
  BackgroundRun chain(chained.root(), "", options);
  ASSERT_TRUE(chain.ok());
  ASSERT_TRUE(chain.waitForOutput("Do you wish to continue? (y/n) : "));
  // The first run waits at its prompt: another run is refused, and sees the
  // chain as the lock's holder.
  ToolResult other = chained.run("y\n");
  EXPECT_EQ(other.status, 255);
  EXPECT_EQ(other.err, lockRefusal(canNameLockHolder() ? chain.pid() : 0));
  chain.send("y\ny\ny\n");
  ToolResult result = chain.finish();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(chained.read("DOCUMENTS/Update07.zom"), updates[2].at("Update07.zom"));
}

}  // namespace
}  // namespace zoma::testing

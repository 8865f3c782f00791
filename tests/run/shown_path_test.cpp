#include "run/shown_path.h"

#include <gtest/gtest.h>

#include <string>

#include "run/run_state.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;

// A run started in update/ names paths as it reaches them; an archive run
// names them in full, from where the collection is, and the script by its
// archive.
TEST(ShownPathTest, AnArchiveRunNamesPathsInFullAndTheScriptByItsArchive) {
  MemDisk disk;
  RunState byHand(disk, disk);
  ASSERT_TRUE(byHand.scriptPath.append("../update/Update62.zom"));
  RunState fromArchive(disk, disk);
  ASSERT_TRUE(fromArchive.scriptPath.append("../update/Update62.zom"));
  fromArchive.archiveShown = "Update62.zip";
  fromArchive.mainDir = "/home/u/Tunebank";
  fromArchive.updateDir = "/home/u/Tunebank/update";

  const struct {
    const char* path;
    const char* byHand;
    const char* fromArchive;
  } cases[] = {
      {"Errors62.zom", "Errors62.zom", "/home/u/Tunebank/update/Errors62.zom"},
      {"../DOCUMENTS", "../DOCUMENTS", "/home/u/Tunebank/DOCUMENTS"},
      {"..", "..", "/home/u/Tunebank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(shownPath(byHand, c.path), c.byHand);
    EXPECT_EQ(shownPath(fromArchive, c.path), c.fromArchive);
  }
  EXPECT_EQ(shownScript(byHand), "``../update/Update62.zom''");
  EXPECT_EQ(shownScript(fromArchive), "``Update62.zom'' of ``Update62.zip''");
}

}  // namespace
}  // namespace zoma

// The archive chain's refusals, all made before any process starts and before
// anything changes; the chain's runs are tested end to end
// (tests/e2e/archive_test.cpp and beside it).
#include <gtest/gtest.h>

#include <string>

#include "driver/archive_run.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "run/outcome.h"
#include "testing/archive_builder.h"
#include "testing/captured_output.h"
#include "testing/mem_disk.h"
#include "testing/temp_dir.h"

namespace zoma {
namespace {

using testing::ArchiveFormat;
using testing::buildArchive;
using testing::CapturedOutput;
using testing::fileEntry;
using testing::MemDisk;

// A collection in memory, found from /main/update; archives on the real disk.
class ArchiveChainTest : public ::testing::Test {
 protected:
  // The text file and the Brannock_Ivo directory are the two marks by which a collection is found.
  // Starting in /main/update, the search has to go one level up to meet them. Without system
  // services the tests depend on the environment set here.
  ArchiveChainTest() {
    disk_.addFile("/main/DOCUMENTS/zo_sids.txt", "Release 5.2\n");
    disk_.addDirectory("/main/Brannock_Ivo");
    disk_.addDirectory("/main/update");
    environment_.disk = &disk_;
    environment_.workingDirectory = "/main/update";
    environment_.systemServices = false;
  }

  // Makes an archive whose one file has the given name, so a name such as "a.sid" gives an archive
  // that holds no update.
  std::string archive(const std::string& name, const std::string& script) {
    std::string path = dir_ / name;
    testing::writeFile(path, buildArchive(ArchiveFormat::kZip, {fileEntry(script, "MKDIR\nX\n")}));
    return path;
  }

  // Runs the chain with options; the text told on standard error. No run
  // of an archive may start.
  std::string refusal(const Options& options) {
    int runs = 0;
    // Capturing starts before the chain runs, on standard output and standard error, and lasts
    // until the text has been copied into the result.
    CapturedOutput out(1), err(2);
    // The callback stands in for the run of one archive: it counts the call and returns 0. The
    // count must still be 0 afterwards, which shows that the refusal came first.
    Outcome outcome = runArchiveChain(options, environment_, [&runs](const ArchiveRun&) { return ++runs, 0; });
    EXPECT_TRUE(outcome.stops());
    EXPECT_EQ(outcome.status(), kExitFailure);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(out.text(), "");
    return err.text();
  }

  testing::TempDir dir_;
  MemDisk disk_;
  RunEnvironment environment_;
};

TEST_F(ArchiveChainTest, RefusesBeforeAnythingChanges) {
  // Taken before the foreign script is added below, so that script must be gone again for the
  // comparison at the end to hold. The archives lie on the real disk and do not show in this tree.
  const std::string before = disk_.tree();
  Options options;
  options.archives = {archive("Update01.zip", "Update01.zom")};

  disk_.addFile("/main/update/Update09.zom", "another update's\n");
  EXPECT_EQ(refusal(options),
            "Error: Cannot apply ``" + options.archives[0] +
                "'': the update directory already holds the update script ``update/Update09.zom'' of another "
                "update; finish that update, or remove its script.\nNothing was changed.\n");
  // If the script stayed, the later cases would meet this same refusal in place of their own, so
  // the test stops here.
  ASSERT_EQ(disk_.removeFile("/main/update/Update09.zom"), FsError::kNone);

  Options notAnUpdate;
  notAnUpdate.archives = {archive("tunes.zip", "a.sid")};
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // text begins with this prefix.
  EXPECT_EQ(refusal(notAnUpdate).rfind("Error: Cannot apply ``" + notAnUpdate.archives[0] + "'': it holds no update script", 0),
            0u);

  // A collection named by option is checked for itself: /main/update is refused although the
  // search from there would have found /main.
  Options elsewhere = options;
  elsewhere.collection = "/main/update";
  EXPECT_EQ(refusal(elsewhere),
            "Error: ``/main/update'' holds no ``DOCUMENTS'' directory: it is not the main directory of a ZOMA "
            "collection.\nNothing was changed.\n");
  EXPECT_EQ(disk_.tree(), before);
}

TEST_F(ArchiveChainTest, NoCollectionAboveTheWorkingDirectoryIsRefused) {
  // Holds the update directory but neither mark of a collection. The environment keeps only a
  // pointer to this disk, so it has to live until refusal() has returned.
  MemDisk bare;
  bare.addDirectory("/main/update");
  environment_.disk = &bare;
  Options options;
  options.archives = {archive("Update01.zip", "Update01.zom")};
  EXPECT_EQ(refusal(options),
            "Error: No ZOMA collection found in ``/main/update'' or above it: no directory there holds both "
            "``DOCUMENTS/zo_sids.txt'' and ``Brannock_Ivo''.\n"
            "Run the tool inside the collection, or name its main directory with --collection DIR.\n");
}

}  // namespace
}  // namespace zoma

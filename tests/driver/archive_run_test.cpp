// An update archive's files written into a run's held changes: the run finds
// them as if unpacked by hand, and the collection is not touched until a
// commit; an archive that changed since it was checked stops the run.
#include "driver/archive_run.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/update_archive.h"
#include "fs/overlay/overlay_disk.h"
#include "journal/journal_file.h"
#include "run/outcome.h"
#include "run/run_state.h"
#include "testing/archive_builder.h"
#include "testing/captured_output.h"
#include "testing/temp_dir.h"

namespace zoma {
namespace {

using testing::ArchiveFormat;
using testing::buildArchive;
using testing::CapturedOutput;
using testing::fileEntry;

class ArchiveRunTest : public ::testing::Test {
 protected:
  // The archive is checked once here, as it would be before a run, and each test then works from
  // that result. The run points to archive_ instead of owning it; both are members, so the pointer
  // holds for the whole test. The update directory is real and starts empty, which lets the tests
  // count what was written into it.
  ArchiveRunTest() {
    testing::makeDirs(dir_ / "Tunebank/update");
    archivePath_ = dir_ / "Update70.zip";
    testing::writeFile(archivePath_, buildArchive(ArchiveFormat::kZip, {fileEntry("Update70.zom", "MKDIR\nX\n"),
                                                                        fileEntry("A.sid", "tune a")}));
    std::string why;
    EXPECT_TRUE(checkUpdateArchive(archivePath_, archive_, why)) << why;
    run_.archive = &archive_;
    run_.updateDir = dir_ / "Tunebank/update";
  }

  testing::TempDir dir_;
  std::string archivePath_;
  UpdateArchive archive_;
  ArchiveRun run_;
};

TEST_F(ArchiveRunTest, TheArchivesFilesAreHeldNotWritten) {
  // The overlay reads from the real disk and keeps changes to itself. The state is given it in
  // both places, so the whole run works on held changes.
  OverlayDisk staged(systemDisk(), run_.updateDir);
  RunState state(staged, staged);
  CapturedOutput out(1), err(2);
  ASSERT_FALSE(stageArchive(run_, state).stops()) << err.text();
  std::string bytes;
  // Relative names are looked up in the overlay's update directory, as a run would look for its
  // script there.
  ASSERT_TRUE(readWholeFile(staged, "Update70.zom", bytes));
  EXPECT_EQ(bytes, "MKDIR\nX\n");
  ASSERT_TRUE(readWholeFile(staged, "A.sid", bytes));
  EXPECT_EQ(bytes, "tune a");
  // Off a terminal, the unpacking shows nothing.
  EXPECT_EQ(out.text(), "");
  // The same files that were just read through the overlay must not exist on the real disk.
  EXPECT_EQ(testing::everything(dir_ / "Tunebank/update").size(), 0u);
}

TEST_F(ArchiveRunTest, AnArchiveChangedSinceItWasCheckedStopsTheRun) {
  // The setup has already accepted the archive, so only the second reading, while staging, can
  // notice the change.
  testing::writeFile(archivePath_, "no longer a zip");
  OverlayDisk staged(systemDisk(), run_.updateDir);
  RunState state(staged, staged);
  // The run starts with a journal attached so that its removal can be seen below.
  JournalFile journal(systemDisk(), JournalPlace("../"));
  state.journal = &journal;
  CapturedOutput out(1), err(2);
  Outcome outcome = stageArchive(run_, state);
  EXPECT_TRUE(outcome.stops());
  EXPECT_EQ(outcome.status(), kExitFailure);
  std::string told = err.text();
  EXPECT_EQ(told.rfind("Error: Cannot apply ``" + archivePath_ + "'': ", 0), 0u) << told;
  EXPECT_NE(told.find("\nNothing was changed.\n"), std::string::npos) << told;
  // Stopping detaches the journal from the state, so nothing later in the run can go on using it.
  EXPECT_EQ(state.journal, nullptr);
  EXPECT_EQ(testing::everything(dir_ / "Tunebank/update").size(), 0u);
}

TEST_F(ArchiveRunTest, WithoutAnArchiveNothingHappens) {
  OverlayDisk staged(systemDisk(), run_.updateDir);
  RunState state(staged, staged);
  // Its archive pointer is left unset, which marks a run without an archive. Both steps must then
  // let the run go on and add no change to the overlay, so callers can call them without asking
  // first.
  ArchiveRun none;
  EXPECT_FALSE(stageArchive(none, state).stops());
  EXPECT_FALSE(unpackArchive(none, state, staged).stops());
  EXPECT_EQ(staged.changeCount(), 0u);
}

}  // namespace
}  // namespace zoma

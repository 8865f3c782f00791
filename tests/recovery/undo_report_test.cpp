/*
 * Checks what the user is told after an undo, from hand-made lists of leftovers. The lists run
 * newest first and the report tells them oldest first, so the expected lines stand in the reverse
 * order of the entries. With a failure count of zero the whole report goes to standard output; in
 * the case with failures it goes to standard error.
 */
#include "recovery/undo_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/captured_output.h"

namespace zoma {
namespace {

using testing::CapturedOutput;

// Builds one entry without a rollback. The path is also given to the status, and savedAs stays
// empty except for a file that was set aside.
Leftover leftover(Leftover::Kind kind, JournalRecord::Type type, const std::string& path, FsError error,
                  const std::string& savedAs = std::string()) {
  Leftover out;
  out.kind = kind;
  out.type = type;
  out.path = path;
  out.error = FsStatus(error, path);
  out.savedAs = savedAs;
  return out;
}

TEST(UndoReportTest, ACompleteUndoSaysSoAndWhatItKept) {
  // Newest first, as the rollback found them.
  std::vector<Leftover> leftovers = {
      leftover(Leftover::kDirectoryKept, JournalRecord::kMkdir, "MUSICIANS/New", FsError::kNone),
      leftover(Leftover::kSetAside, JournalRecord::kKeep, "MUSICIANS/A/x.sid", FsError::kNone,
               "../MUSICIANS/A/x (yours).sid"),
  };
  CapturedOutput out(1), err(2);
  // The "../" given here is taken off the saved name: "../MUSICIANS/A/x (yours).sid" is told as
  // "MUSICIANS/A/x (yours).sid", in line with the journal's own paths.
  reportUndo(leftovers, 0, "../", "../.zoma-journal");
  EXPECT_EQ(out.text(),
            "The update was undone.\n"
            "Changed since the update: ``MUSICIANS/A/x.sid''; your version is now ``MUSICIANS/A/x (yours).sid''.\n"
            "Left in place: ``MUSICIANS/New'', which holds files that the update did not bring.\n"
            "Compare your versions with the files put back and keep what you need.\n"
            "Remove what is left in place once you no longer need it.\n");
  EXPECT_EQ(err.text(), "");
}

// The record's type chooses the wording, since undoing reverses it: kAbsent means removing a file,
// kKeep putting one back, kMkdir removing a directory and kRmdir making it again. The error
// supplies the reason after the colon.
TEST(UndoReportTest, EachChangeNotTakenBackIsToldByItsKind) {
  std::vector<Leftover> leftovers = {
      leftover(Leftover::kFailed, JournalRecord::kRmdir, "Old", FsError::kDenied),
      leftover(Leftover::kFailed, JournalRecord::kMkdir, "B", FsError::kNotEmpty),
      leftover(Leftover::kFailed, JournalRecord::kKeep, "A/x.sid", FsError::kNoSpace),
      leftover(Leftover::kFailed, JournalRecord::kAbsent, "A/y.sid", FsError::kExists),
  };
  CapturedOutput out(1), err(2);
  // The 4 is the number of kFailed entries above, and it is the count told in the closing lines.
  reportUndo(leftovers, 4, "../", "../.zoma-journal");
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(),
            "Error: Could not remove ``A/y.sid'': something else is in its place.\n"
            "Error: Could not put back ``A/x.sid'': the drive is full.\n"
            "Error: Could not remove the directory ``B'': the directory is not empty.\n"
            "Error: Could not make the directory ``Old'' again: permission denied.\n"
            "4 changes could not be taken back; the journal stays in ``../.zoma-journal'' so that undo can be "
            "tried again.\n"
            "Mend the cause, then run zoma-update --undo again.\n");
}

}  // namespace
}  // namespace zoma

/*
 * Checks the warnings that a run puts off until its end. They gather in one list shared by the
 * whole process, in the order they were added, and telling them empties it. A test that compares
 * the whole list therefore needs it empty at the start.
 */
#include "run/late_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/captured_output.h"

namespace zoma {
namespace {

using testing::CapturedOutput;

TEST(LateWarningsTest, EachFailureIsToldOnceByItsKindAtTheEnd) {
  addLateWarning("remove ``../update/Errors01.zom''", FsError::kDenied);
  notePreviewTakeBack(0);  // nothing stayed: no warning
  notePreviewTakeBack(2);
  addLateWarning("store the end of the journal ``../.zoma-journal/journal''", FsError::kNoSpace);
  // A status carries its own path, which is put after the action: "make the directory" becomes
  // "make the directory ``../update''". With a bare error, as above, the caller writes the path
  // into the action.
  addLateWarning("make the directory", FsStatus(FsError::kNotFound, "../update"));
  EXPECT_EQ(lateWarnings(),
            (std::vector<std::string>{
                "Warning: Could not remove ``../update/Errors01.zom'': permission denied.",
                "Warning: The preview could not take back 2 changes of the interrupted run; the run itself may "
                "differ from what it showed.",
                "Warning: Could not store the end of the journal ``../.zoma-journal/journal'': the drive is full.",
                "Warning: Could not make the directory ``../update'': not found.",
            }));
  CapturedOutput err(2);
  // Looking at the list, as above, does not empty it; telling it does, so a second call prints
  // nothing.
  tellLateWarnings();
  std::string told = err.text();
  EXPECT_EQ(told,
            "Warning: Could not remove ``../update/Errors01.zom'': permission denied.\n"
            "Warning: The preview could not take back 2 changes of the interrupted run; the run itself may differ "
            "from what it showed.\n"
            "Warning: Could not store the end of the journal ``../.zoma-journal/journal'': the drive is full.\n"
            "Warning: Could not make the directory ``../update'': not found.\n");
  EXPECT_TRUE(lateWarnings().empty());
  CapturedOutput again(2);
  tellLateWarnings();
  EXPECT_EQ(again.text(), "");
}

TEST(LateWarningsTest, CountsChangesInWords) {
  EXPECT_EQ(changesText(1), "1 change");
  EXPECT_EQ(changesText(3), "3 changes");
}

}  // namespace
}  // namespace zoma

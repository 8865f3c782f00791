/*
 * Queues warnings through the driver's free functions and checks that they come back in the order
 * added, go to standard error one to a line, and are gone once told. The queue outlives the calls
 * that fill it, so the first test counts on finding it empty. Standard error is caught at the
 * level of its descriptor, by turning descriptor 2 to a temporary file and back.
 */
#include "driver/late_warnings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zoma {
namespace {

// Standard error, caught while the object lives.
class CapturedStderr {
 public:
  CapturedStderr() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    file_ = std::tmpfile();
    ::dup2(::fileno(file_), 2);
  }
  ~CapturedStderr() {
    restore();
    std::fclose(file_);
  }
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    // c is an int so that a 0xFF byte stays distinct from EOF.
    for (int c; (c = std::fgetc(file_)) != EOF;) out += static_cast<char>(c);
    return out;
  }

 private:
  // Called by text() and again by the destructor; the -1 turns the second call into a no-op, so a
  // closed descriptor is not put back.
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

TEST(LateWarningsTest, EachFailureIsToldOnceByItsKindAtTheEnd) {
  addLateWarning("remove ``../update/Errors01.zom''", FsError::kDenied);
  notePreviewTakeBack(0);  // nothing stayed: no warning
  notePreviewTakeBack(2);
  addLateWarning("store the end of the journal ``../.zoma-journal/journal''", FsError::kNoSpace);
  EXPECT_EQ(lateWarnings(),
            (std::vector<std::string>{
                "Warning: Could not remove ``../update/Errors01.zom'': permission denied.",
                "Warning: The preview could not take back 2 changes of the interrupted run; the run itself may "
                "differ from what it showed.",
                "Warning: Could not store the end of the journal ``../.zoma-journal/journal'': the drive is full.",
            }));
  CapturedStderr err;
  tellLateWarnings();
  std::string told = err.text();
  EXPECT_EQ(told,
            "Warning: Could not remove ``../update/Errors01.zom'': permission denied.\n"
            "Warning: The preview could not take back 2 changes of the interrupted run; the run itself may differ "
            "from what it showed.\n"
            "Warning: Could not store the end of the journal ``../.zoma-journal/journal'': the drive is full.\n");
  EXPECT_TRUE(lateWarnings().empty());
  // err still lives here, but its text() has already put standard error back, so this object saves
  // the real one and not err's file.
  CapturedStderr again;
  tellLateWarnings();
  EXPECT_EQ(again.text(), "");
}

TEST(LateWarningsTest, CountsChangesInWords) {
  EXPECT_EQ(changesText(1), "1 change");
  EXPECT_EQ(changesText(3), "3 changes");
}

}  // namespace
}  // namespace zoma

/*
 * Pins the exact text that goes with the journal's questions, fixing the process's zone for the
 * time text and feeding standard input for the answers, so the results do not depend on the
 * machine.
 */
#include "recovery/journal_questions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "testing/captured_output.h"

namespace zoma {
namespace {

using testing::CapturedOutput;
using testing::FedInput;

// The zone of the process, set for the life of the object.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    const char* was = std::getenv("TZ");
    had_ = was != nullptr;
    // Copied, because setenv may invalidate the pointer that getenv returned.
    if (had_) saved_ = was;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedZone() {
    if (had_) ::setenv("TZ", saved_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string saved_;
};

TEST(JournalQuestionsTest, TimesAreShownInLocalTime) {
  ScopedZone utc("UTC0");
  EXPECT_EQ(localTimeText(1772719620), "2026-03-05 at 14:07");
  // POSIX offsets count westward, so -2 puts 14:07 UTC at 16:07. This object saves "UTC0" and is
  // destroyed first, so the zones unwind in order.
  ScopedZone east("XST-2");  // two hours east of UTC
  EXPECT_EQ(localTimeText(1772719620), "2026-03-05 at 16:07");
}

TEST(JournalQuestionsTest, GoingOnWithoutTheJournalTellsWhyAndAsks) {
  const struct {
    const char* input;
    Reply reply;
  } cases[] = {{"y\n", Reply::kYes}, {"n\n", Reply::kNo}, {"", Reply::kEndOfInput}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    FedInput input(c.input);
    CapturedOutput out(1), err(2);
    EXPECT_EQ(askToGoOnWithoutJournal("../.zoma-journal/journal", FsError::kNoSpace), c.reply);
    std::string told = err.text();
    // rfind from position 0 is a prefix test: what follows the first line is left open.
    EXPECT_EQ(told.rfind("Warning: Could not write the journal ``../.zoma-journal/journal'': the drive is full.\n", 0),
              0u)
        << told;
    EXPECT_EQ(out.text(), "Do you wish to continue? (y/n) : \n");
  }
}

}  // namespace
}  // namespace zoma

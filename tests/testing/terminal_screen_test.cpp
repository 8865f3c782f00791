// The screen the terminal tests compare: the tool's progress counter is
// rewritten in place with backspaces and CR, and the screen must read as the
// user sees it.
#include "testing/terminal_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zoma::testing {
namespace {

struct ScreenCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> screen;
};

TEST(TerminalScreenTest, ShowsWhatTheBytesLeaveOnEachLine) {
  const ScreenCase cases[] = {
      {"nothing written", "", {""}},
      {"LF alone keeps the column", "one\ntwo\n", {"one", "   two", ""}},
      {"CR LF ends a line", "one\r\ntwo", {"one", "two"}},
      {"counter rewritten by backspaces", "Done:   9\b\b\b 10\b\b\b100 %", {"Done: 100 %"}},
      {"CR writes over the start, keeping the rest", "Unpacking: 55%\rDone", {"Donecking: 55%"}},
      {"backspace stops at the first column", "\b\bab\b\b\bc", {"cb"}},
      {"cursor moved back then on past the end", "abc\b\b\bxyzw", {"xyzw"}},
      {"other control bytes and DEL are passed over", "a\x07\x1b\x7f" "b\tc", {"abc"}},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(screenOf(c.bytes), c.screen);
  }
}

TEST(TerminalScreenTest, JoinedEndsEveryLine) {
  EXPECT_EQ(joined({"one", "", "two"}), "one\n\ntwo\n");
  EXPECT_EQ(joined({}), "");
}

}  // namespace
}  // namespace zoma::testing

/*
 * Pins how release text turns into a whole number of tenths and back, and how two such numbers are
 * ordered.
 */
#include "tune/release.h"

#include <gtest/gtest.h>

namespace zoma {
namespace {

// A second minor digit is dropped, so 3.95 gives 39, and text without a leading digit gives 0,
// even .5.
TEST(ReleaseTest, ParsesMajorAndOneMinorDigit) {
  struct Case {
    const char* text;
    Release expected;
  } cases[] = {
      {"2.3", 23}, {"3", 30},      {"3.", 30}, {"3.95", 39}, {"12.3abc", 123},
      {".5", 0},   {"", 0},        {"x", 0},   {"3,9", 30},  {":5.2", 0},
      {"10.0", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseRelease(c.text), c.expected);
  }
}

TEST(ReleaseTest, FormatsTenths) {
  char text[16];
  for (auto [value, expected] : {std::pair<Release, const char*>{39, "3.9"}, {100, "10.0"}, {5, "0.5"}, {0, "0.0"}}) {
    formatRelease(text, value);
    EXPECT_STREQ(text, expected);
  }
}

TEST(ReleaseTest, ComparesAsUnsigned) {
  EXPECT_EQ(compareRelease(39, 51), -1);
  EXPECT_EQ(compareRelease(51, 51), 0);
  EXPECT_EQ(compareRelease(52, 51), 1);
  // As a signed int this would be -10 and sort below 51.
  EXPECT_EQ(compareRelease(0xFFFFFFF6u, 51), 1);
}

}  // namespace
}  // namespace zoma

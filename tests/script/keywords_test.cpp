#include "script/keywords.h"

#include <gtest/gtest.h>

#include <string>

namespace zoma {
namespace {

TEST(KeywordsTest, EveryNameIsFoundAtItsOwnNumber) {
  for (int k = 0; k < kNoKeyword; ++k) EXPECT_EQ(keywordOf(keywordTable[k].name), k) << keywordTable[k].name;
  // Names are compared exactly on the condensed line: the loop condenses and
  // the letter case is the script's.
  EXPECT_EQ(keywordOf("title"), -1);
  EXPECT_EQ(keywordOf("TITLE:"), -1);
  EXPECT_EQ(keywordOf(""), -1);
}

TEST(KeywordsTest, LabelsOfEveryNumberAndRelease) {
  const struct {
    int keyword;
    Release release;
    const char* label;
  } cases[] = {
      {kTitle, 52, "TITLE: "},
      {kReleased, 52, "RELEASED: "},
      {kReleased, 51, "RELEASED: "},
      {kReleased, 50, "COPYRIGHT: "},
      {kSpeed, 52, "UNKNOWN: "},
      {kSongs, 52, "UNKNOWN: "},
      {kCopyright, 52, "UNKNOWN: "},  // its items run as RELEASED items
      {kCopyright, 40, "UNKNOWN: "},
      {kFlags, 52, "FLAGS: "},
      {kNoKeyword, 52, "UNKNOWN: "},  // before the first keyword line
      {-1, 52, "UNKNOWN: "},
      {kNoKeyword + 1, 52, "UNKNOWN: "},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(keywordLabel(c.keyword, c.release), c.label) << c.keyword << " at " << c.release;
}

TEST(KeywordsTest, ItemsReadTheValueLinesOfTheirKeyword) {
  const struct {
    int keyword;
    int lines;
  } cases[] = {{kTitle, 1}, {kCredits, 3}, {kDelete, 0}, {kMove, 1}, {kMkdir, 0}, {kFixLoad, 0}, {kFlags, 4}};
  for (const auto& c : cases) EXPECT_EQ(keywordTable[c.keyword].valueLines, c.lines) << keywordTable[c.keyword].name;
}

}  // namespace
}  // namespace zoma

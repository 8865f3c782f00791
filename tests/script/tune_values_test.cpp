/*
 * Pins down how the text of script values becomes numbers, pairs and word positions, mostly with
 * odd input such as signs, prefixes, trailing text and overflow.
 */
#include "script/tune_values.h"

#include <gtest/gtest.h>

namespace zoma {
namespace {

TEST(TuneValuesTest, DecimalAndHexadecimalNumbers) {
  struct Case {
    const char* text;
    std::uint32_t decimal, hex;
  } cases[] = {
      {"12", 12, 0x12},          {"  +7x", 7, 7},        {"-1", 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"0x1F", 0, 0x1F},         {"-0X10", 0, 0xFFFFFFF0u}, {"abc", 0, 0xABC},
      {"", 0, 0},                {"\t 1003 ", 1003, 0x1003}, {"4294967297", 1, 0x94967297u},
  };
  // Reading stops at the first character that is no digit, so "0x1F" is 0 in decimal. Results wrap
  // modulo 2^32: 4294967297 gives 1 and -1 gives 0xFFFFFFFF.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readDecimal(c.text), c.decimal);
    EXPECT_EQ(readHex(c.text), c.hex);
  }
}

TEST(TuneValuesTest, PairsSplitAtTheFirstComma) {
  char first[33], second[33];
  ASSERT_TRUE(splitPair("1000,1003,7", first, second));
  EXPECT_STREQ(first, "1000");
  EXPECT_STREQ(second, "1003,7");
  ASSERT_TRUE(splitPair(",", first, second));
  EXPECT_STREQ(first, "");
  EXPECT_STREQ(second, "");
  // Only a missing comma is refused; empty halves, as in "," above, are a pair.
  EXPECT_FALSE(splitPair("5", first, second));
}

TEST(TuneValuesTest, WordsMatchExactly) {
  const char* words[] = {"UNKNOWN", "PAL", "NTSC"};
  EXPECT_EQ(wordIndex("PAL", words, 3), 1);
  EXPECT_EQ(wordIndex("pal", words, 3), -1);
  EXPECT_EQ(wordIndex("PAL ", words, 3), -1);
  EXPECT_TRUE(hasKeepMark("*"));
  EXPECT_FALSE(hasKeepMark(" *"));
}

}  // namespace
}  // namespace zoma

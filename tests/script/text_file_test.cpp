/*
 * Checks the line reader on real files in a temporary directory: where lines end, how long lines
 * are cut, and what the end-of-file, comment, blank and key tests answer. The fixture writes each
 * input to a new file. The splitting tests drain a reader through lines(), while the others hold a
 * reader themselves and look at its state between calls. That state belongs to the current line,
 * so readLine() has to come before any look at a line's contents.
 */
#include "script/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/disk.h"
#include "testing/temp_dir.h"

namespace zoma {
namespace {

class TextFileTest : public ::testing::Test {
 protected:
  std::string file(const std::string& bytes) {
    // The counter gives each call its own path (f1, f2, ...), so a later input in the same test
    // doesn't overwrite an earlier one.
    std::string path = dir_ / ("f" + std::to_string(++count_));
    testing::writeFile(path, bytes);
    return path;
  }

  // Every line with its number and length, as the reader delivers them.
  std::vector<std::string> lines(const std::string& bytes) {
    TextFile reader(systemDisk(), file(bytes).c_str());
    std::vector<std::string> result;
    while (reader.readLine()) {
      EXPECT_EQ(reader.getLineNumber(), static_cast<int>(result.size()) + 1);
      result.emplace_back(reader.getLine(), reader.getLineLength());
    }
    // The readLine() that fails puts the number back to 0, also for an empty file that never had a
    // line.
    EXPECT_EQ(reader.getLineNumber(), 0);
    return result;
  }

  testing::TempDir dir_;
  int count_ = 0;
};

TEST_F(TextFileTest, SplitsAtLfCrAndCrLf) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(lines("A\r\nB\r\n"), (Lines{"A", "B"}));
  EXPECT_EQ(lines("A\rB\r"), (Lines{"A", "B"}));
  EXPECT_EQ(lines("A\nB\n"), (Lines{"A", "B"}));
  EXPECT_EQ(lines("A\nB"), (Lines{"A", "B"}));
  // LF CR is no pair: the LF ends "A" and the CR ends an empty line of its own.
  EXPECT_EQ(lines("A\n\rB"), (Lines{"A", "", "B"}));
  EXPECT_EQ(lines(""), Lines{});
}

TEST_F(TextFileTest, WindowOf2048BytesSplitsLongLines) {
  std::vector<std::string> got = lines(std::string(5000, 'x'));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].size(), 2048u);
  EXPECT_EQ(got[1].size(), 2048u);
  EXPECT_EQ(got[2].size(), 904u);

  // Exactly 2048 bytes and a line end: an extra empty line follows.
  got = lines(std::string(2048, 'y') + "\nnext\n");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], "");
  EXPECT_EQ(got[2], "next");

  // 2047 bytes and CR LF: the LF falls outside the window and makes a line too.
  got = lines(std::string(2047, 'z') + "\r\nnext");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].size(), 2047u);
  EXPECT_EQ(got[1], "");
  EXPECT_EQ(got[2], "next");

  // Lines spread over many windows keep their bytes.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\r\n";
  got = lines(text);
  ASSERT_EQ(got.size(), 3000u);
  EXPECT_EQ(got[2999], "line 2999");

  // The file is read in blocks: lines of 64 bytes, the last one's CR LF across
  // the first block's end, then a long line.
  static_assert(TextFile::kReadAhead % 64 == 0);
  // The short lines before the last take 64 bytes each, so the last begins 64 bytes before the
  // block's end. Its 63 bytes and the CR fill the block, and the LF is the first byte of the next
  // one. A reader that forgot the CR there would deliver an extra empty line.
  constexpr std::size_t kLines = TextFile::kReadAhead / 64;
  text.clear();
  for (std::size_t i = 0; i + 1 < kLines; ++i) text += std::string(63, 'a') + "\n";
  text += std::string(63, 'a') + "\r\n" + std::string(3000, 'b') + "\nend";
  got = lines(text);
  // The 3000 bytes are cut into 2048 and 952, which with "end" makes three lines after the short
  // ones.
  ASSERT_EQ(got.size(), kLines + 3);
  EXPECT_EQ(got[kLines - 1], std::string(63, 'a'));
  EXPECT_EQ(got[kLines], std::string(2048, 'b'));
  EXPECT_EQ(got[kLines + 1], std::string(952, 'b'));
  EXPECT_EQ(got[kLines + 2], "end");
}

TEST_F(TextFileTest, EndOfFileIsTrueWhileTheLastLineIsCurrent) {
  TextFile reader(systemDisk(), file("A\nB").c_str());
  EXPECT_FALSE(reader.isEOF());
  ASSERT_TRUE(reader.readLine());
  EXPECT_FALSE(reader.isEOF());
  ASSERT_TRUE(reader.readLine());
  // "B" has no line end, so reading it uses up the file. A loop that stops on isEOF() before
  // handling the current line would lose it.
  EXPECT_TRUE(reader.isEOF());
  EXPECT_FALSE(reader.readLine());
  EXPECT_STREQ(reader.getLine(), "");
  EXPECT_TRUE(reader.isBlank());

  TextFile empty(systemDisk(), file("").c_str());
  EXPECT_TRUE(empty.isEOF());
  EXPECT_FALSE(empty.readLine());
  EXPECT_EQ(empty.getLineNumber(), 0);
}

TEST_F(TextFileTest, MissingFileAndReopening) {
  TextFile reader(systemDisk());
  EXPECT_FALSE(reader.open((dir_ / "missing").c_str()));
  EXPECT_EQ(reader.openError(), FsError::kNotFound);
  EXPECT_TRUE(reader.isEOF());
  EXPECT_FALSE(reader.readLine());

  std::string path = file("one\ntwo\n");
  ASSERT_TRUE(reader.open(path.c_str()));
  // A successful open clears the error left by the failed one.
  EXPECT_EQ(reader.openError(), FsError::kNone);
  reader.readLine();
  reader.readLine();
  // Opening again after two reads must drop the old position: the first line comes back, numbered
  // 1.
  ASSERT_TRUE(reader.open(path.c_str()));
  ASSERT_TRUE(reader.readLine());
  EXPECT_STREQ(reader.getLine(), "one");
  EXPECT_EQ(reader.getLineNumber(), 1);
  reader.close();
  EXPECT_TRUE(reader.isEOF());
  EXPECT_FALSE(reader.readLine());
}

TEST_F(TextFileTest, CommentAndBlankTestsLookAtTheCondensedLine) {
  struct Case {
    const char* line;
    bool comment, blank;
    const char* condensed;
  } cases[] = {
      {"   ; a word", true, false, ";aword"}, {"\t# x", true, false, "#x"},
      {"x ; y", false, false, "x;y"},         {" \t \v\f", false, true, ""},
      {"M O\tVE", false, false, "MOVE"},      {"\xE9 \xFF", false, false, "\xE9\xFF"},
  };
  // Condensing drops white space inside the line too, yet getLine() still gives the bytes as read.
  // Bytes above 0x7F count as text, not as white space.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TextFile reader(systemDisk(), file(c.line).c_str());
    ASSERT_TRUE(reader.readLine());
    EXPECT_EQ(reader.isComment(), c.comment);
    EXPECT_EQ(reader.isBlank(), c.blank);
    EXPECT_STREQ(reader.getCondensed(), c.condensed);
    EXPECT_STREQ(reader.getLine(), c.line);
  }
}

TEST_F(TextFileTest, KeyTestAdvancesOverTheCondensedLine) {
  TextFile reader(systemDisk(), file("  Release : 3.9\na b c d\nab\n").c_str());
  reader.readLine();
  // A key that doesn't match leaves the position alone even with true, so "release" is still found
  // at the start of "Release:3.9".
  EXPECT_FALSE(reader.isKey("releases", true));
  EXPECT_TRUE(reader.isKey("release", true));
  EXPECT_STREQ(reader.getRest(), ":3.9");

  reader.readLine();
  EXPECT_TRUE(reader.isKey("ab", true));
  EXPECT_TRUE(reader.isKey("CD", true));
  EXPECT_STREQ(reader.getRest(), "");

  reader.readLine();
  // The second argument says whether a match moves the position, not whether case counts: "AB"
  // matches "ab" and the position stays. "abc" is longer than the line and fails, so the rest is
  // still all of it.
  EXPECT_TRUE(reader.isKey("AB", false));
  EXPECT_FALSE(reader.isKey("abc", true));
  EXPECT_STREQ(reader.getRest(), "ab");
}

}  // namespace
}  // namespace zoma

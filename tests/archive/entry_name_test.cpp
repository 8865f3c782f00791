// Entry names: the path each is unpacked to, byte for byte, and the names
// refused before anything is written.
#include "archive/entry_name.h"

#include <gtest/gtest.h>

#include <string>

namespace zoma {
namespace {

// The name is split at slashes, empty and "." components are dropped, and the rest is joined
// again: "a//b/./c/" becomes "a/b/c". Names such as "./" succeed with an empty path, so callers
// must expect one. Dots count only when they make up a whole component, which is why "..a" and
// "..." stay.
TEST(EntryNameTest, NamesAreKeptByteForByteLessEmptyAndDotComponents) {
  struct Case {
    std::string stored, path;
  } cases[] = {
      {"Update70.zom", "Update70.zom"},
      {"MUSICIANS/A/Ann/New Tune.sid", "MUSICIANS/A/Ann/New Tune.sid"},
      {"docs/", "docs"},
      {"./Update70.zom", "Update70.zom"},
      {"./", ""},
      {".", ""},
      {"a//b/./c/", "a/b/c"},
      {"\xDC" "bung.sid", "\xDC" "bung.sid"},  // a byte that is no UTF-8 stays as it is
      {"\xC3\x9C" "bung.sid", "\xC3\x9C" "bung.sid"},
      {"..a/b..", "..a/b.."},
      {"...", "..."},
      {"a\tb", "a\tb"},
  };
  for (const Case& c : cases) {
    // The stored name goes through shownName so that a control byte in it, like the tab in one
    // case, is printed as an escape.
    SCOPED_TRACE(shownName(c.stored));
    std::string path, why;
    EXPECT_TRUE(entryPath(c.stored, path, why)) << why;
    EXPECT_EQ(path, c.path);
  }
}

// A ".." component is refused wherever it stands, even in "a/..", which would lead back to the
// start. The last case shows that length is measured on the name as stored: 5 + 200 + 1000 = 1205
// bytes, though it would shrink to 1006 once the slashes are collapsed. That check also comes
// before the one on a component's length.
TEST(EntryNameTest, AbsoluteClimbingAndOverlongNamesAreRefusedWithTheirReason) {
  struct Case {
    std::string stored, why;
  } cases[] = {
      {"", "an entry has no name"},
      {"/etc/passwd", "entry ``/etc/passwd'' has an absolute path"},
      {"//x", "entry ``//x'' has an absolute path"},
      {"../x", "entry ``../x'' climbs out of the update directory"},
      {"a/../../x", "entry ``a/../../x'' climbs out of the update directory"},
      {"a/..", "entry ``a/..'' climbs out of the update directory"},
      {"..", "entry ``..'' climbs out of the update directory"},
      {"..\\x", "entry ``..\\x'' has a backslash in its name"},
      {"a\\b.sid", "entry ``a\\b.sid'' has a backslash in its name"},
      {"\x1b[2J/../x", "entry ``\\x1B[2J/../x'' climbs out of the update directory"},
      {std::string(256, 'n'), "an entry has a name of more than 255 bytes in its path"},
      {"a/" + std::string(256, 'n') + "/b", "an entry has a name of more than 255 bytes in its path"},
      {std::string(5, 'd') + std::string(200, '/') + std::string(1000, 'e'),
       "an entry has a name longer than 1024 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string path = "left", why;
    EXPECT_FALSE(entryPath(c.stored, path, why));
    EXPECT_EQ(why, c.why);
  }
  // The longest names that are taken.
  std::string path, why;
  EXPECT_TRUE(entryPath(std::string(255, 'n'), path, why)) << why;
  // Adds up to exactly the limit: three components of 255 with a slash each make 768, then 254 and
  // the two bytes of "/e" make 1024.
  std::string longest = std::string(255, 'a') + "/" + std::string(255, 'b') + "/" + std::string(255, 'c') + "/" +
                        std::string(254, 'd') + "/e";
  ASSERT_EQ(longest.size(), 1024u);
  EXPECT_TRUE(entryPath(longest, path, why)) << why;
  EXPECT_EQ(path, longest);
}

TEST(EntryNameTest, FoldingLowersAsciiLettersOnly) {
  EXPECT_EQ(foldedPath("MUSICIANS/Ann/Tune.SID"), "musicians/ann/tune.sid");
  EXPECT_EQ(foldedPath("\xC3\x9C" "BUNG"), "\xC3\x9C" "bung");
  // The bytes @ and [ stand directly before A and after Z in ASCII, so a range that is off by one
  // at either end would change them.
  EXPECT_EQ(foldedPath("[@Z]"), "[@z]");
}

TEST(EntryNameTest, ControlBytesAreShownAsEscapes) {
  // Bytes below 0x20 and 0x7F become escapes with two capital hexadecimal digits, while bytes from
  // 0x80 up pass unchanged, so UTF-8 names stay readable.
  EXPECT_EQ(shownName(std::string("a\nb\x7F\x01") + "\xC3\x9C"), "a\\x0Ab\\x7F\\x01\xC3\x9C");
  EXPECT_EQ(entryNamed("x\ry"), "entry ``x\\x0Dy''");
}

}  // namespace
}  // namespace zoma

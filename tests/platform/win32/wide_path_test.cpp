/*
 * Checks the conversions between the UTF-8 paths a program holds and the UTF-16 paths Windows
 * takes, mostly through tables of inputs and expected results. Decoding is strict and refuses bad
 * input, while encoding replaces what it can't express. Above the conversions stand the check of
 * single names, the joining of a path to a directory in "\\?\" form, and the form shown in
 * messages. longPathOf is handed its directory, so the expected results don't depend on where the
 * tests run.
 */
#include "platform/win32/wide_path.h"

#include <gtest/gtest.h>

namespace zoma {
namespace {

TEST(WidePathTest, Utf8RoundTripsThroughUtf16) {
  for (const char* text : {"", "plain.sid", "M\xC3\xBCller", "\xE6\x97\xA5\xE6\x9C\xAC.sid", "\xF0\x9F\x8E\xB5 tune"}) {
    std::wstring wide;
    ASSERT_TRUE(wideFromUtf8(text, wide)) << text;
    EXPECT_EQ(utf8FromWide(wide), text);
  }
  std::wstring wide;
  // U+1F3B5 lies above 0xFFFF and needs a surrogate pair: less 0x10000 it is 0xF3B5, whose upper
  // bits 0x3C give 0xD83C and whose lower ten bits 0x3B5 give 0xDFB5.
  ASSERT_TRUE(wideFromUtf8("\xF0\x9F\x8E\xB5", wide));
  EXPECT_EQ(wide, (std::wstring{static_cast<wchar_t>(0xD83C), static_cast<wchar_t>(0xDFB5)}));
}

TEST(WidePathTest, InvalidUtf8IsRefusedAndLeavesTheOutputAlone) {
  // In order: a byte UTF-8 never uses, a stray continuation byte, an overlong "/", a sequence cut
  // short, an encoded surrogate, a value above U+10FFFF, and an overlong "/" in three bytes.
  for (const char* text : {"\xFF", "a\x80", "\xC0\xAF", "\xE2\x82", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x80\xAF"}) {
    std::wstring wide = L"kept";
    EXPECT_FALSE(wideFromUtf8(text, wide)) << testing::PrintToString(text);
    EXPECT_EQ(wide, L"kept");
  }
}

TEST(WidePathTest, UnpairedSurrogateBecomesReplacementCharacter) {
  std::wstring lone{L'a', static_cast<wchar_t>(0xD800), L'b'};
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_EQ(utf8FromWide(lone), "a\xEF\xBF\xBD" "b");
}

TEST(WidePathTest, NamesWindowsRefuses) {
  // Device names count in either case and with an extension or a space after them; "\xC2\xB9" is a
  // superscript one, which Windows takes as a port digit too.
  for (const char* name : {"aux.sid", "AUX", "Con.txt", "nul", "prn.tar.gz", "com1.sid", "LPT9", "aux .sid",
                           "com\xC2\xB9", "a<b", "a>b", "a:b", "a\"b", "a|b", "what?", "star*", "trail.", "trail ",
                           "tab\tname", "a\\b"}) {
    EXPECT_TRUE(windowsRefusesName(name)) << name;
  }
  for (const char* name : {"auxiliary.sid", "aux_tune.sid", "con2.sid", "com0", "com10", "lpt", ".hidden",
                           "M\xC3\xBCller.sid", "a b.sid", "x.y.z"}) {
    EXPECT_FALSE(windowsRefusesName(name)) << name;
  }
}

struct LongPathCase {
  const char* path;
  const wchar_t* directory;
  const wchar_t* expected;  // null: refused
};

TEST(WidePathTest, LongPathForms) {
  // ".." stops at the root, so "../../.." from C:\work gives C:\. "D:x" is refused because it
  // depends on drive D's own current directory.
  const LongPathCase cases[] = {
      {"update/x.sid", L"C:\\work", L"\\\\?\\C:\\work\\update\\x.sid"},
      {"./a//b/", L"C:\\work", L"\\\\?\\C:\\work\\a\\b"},
      {"../x", L"C:\\work\\sub", L"\\\\?\\C:\\work\\x"},
      {"../../..", L"C:\\work", L"\\\\?\\C:\\"},
      {".", L"C:\\", L"\\\\?\\C:\\"},
      {"D:/Tunebank/x", L"C:\\work", L"\\\\?\\D:\\Tunebank\\x"},
      {"d:\\Tunebank", L"C:\\work", L"\\\\?\\D:\\Tunebank"},
      {"\\Tunebank", L"E:\\work", L"\\\\?\\E:\\Tunebank"},
      {"/D:/Tunebank/../x", L"C:\\work", L"\\\\?\\D:\\x"},
      {"/D:", L"C:\\work", L"\\\\?\\D:\\"},
      {"//srv/share/a/b", L"C:\\work", L"\\\\?\\UNC\\srv\\share\\a\\b"},
      {"x", L"\\\\srv\\share\\dir", L"\\\\?\\UNC\\srv\\share\\dir\\x"},
      {"x", L"\\\\?\\C:\\long", L"\\\\?\\C:\\long\\x"},
      {"x", L"\\\\?\\UNC\\srv\\share", L"\\\\?\\UNC\\srv\\share\\x"},
      {"\\\\?\\C:\\given", L"D:\\", L"\\\\?\\C:\\given"},
      {"M\xC3\xBCller", L"C:\\w", L"\\\\?\\C:\\w\\M\u00FCller"},
      {"aux.sid", L"C:\\w", nullptr},
      {"a/nul/b", L"C:\\w", nullptr},
      {"a/b.", L"C:\\w", nullptr},
      {"D:x", L"C:\\w", nullptr},
      {"//srv", L"C:\\w", nullptr},
      {"\xFF", L"C:\\w", nullptr},
      {"x", L"relative", nullptr},
  };
  for (const LongPathCase& c : cases) {
    std::wstring out = L"untouched";
    bool made = longPathOf(c.path, c.directory, out);
    EXPECT_EQ(made, c.expected != nullptr) << c.path;
    if (c.expected != nullptr) {
      EXPECT_EQ(utf8FromWide(out), utf8FromWide(c.expected)) << c.path;
    } else {
      EXPECT_EQ(out, L"untouched") << c.path;
    }
  }
}

TEST(WidePathTest, PathLongerThanMaxPathKeepsEveryName) {
  std::string path;
  // The names come to 10 * 12 + 30 * 13 = 510 characters, well over 260 before the prefix and file
  // name are added.
  for (int i = 0; i < 40; ++i) path += "directory_" + std::to_string(i) + "/";
  path += "tune.sid";
  std::wstring out;
  ASSERT_TRUE(longPathOf(path, L"C:\\w", out));
  EXPECT_GT(out.size(), 260u);
  EXPECT_EQ(out.rfind(L"\\\\?\\C:\\w\\directory_0\\", 0), 0u);
  std::wstring tail = L"\\directory_39\\tune.sid";
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(WidePathTest, PathsInMessagesAreWrittenAsWindowsWritesThem) {
  // Unlike longPathOf, this keeps the drive letter's case.
  struct {
    const char* path;
    const char* shown;
  } cases[] = {
      {"/Z:/Tunebank/update/Errors62.zom", "Z:\\Tunebank\\update\\Errors62.zom"},
      {"/c:/x", "c:\\x"},
      {"/D:", "D:\\"},
      {"/D:/", "D:\\"},
      {"//server/share/Tunebank", "\\\\server\\share\\Tunebank"},
      // Relative paths, the tool's own ("../update/x.sid") or a user's, and
      // paths that are Windows paths already stay as they are.
      {"../update/Update62.zom", "../update/Update62.zom"},
      {"Update62.zip", "Update62.zip"},
      {"D:\\Tunebank", "D:\\Tunebank"},
      {"/D:x", "/D:x"},
      {"/Tunebank", "/Tunebank"},
      {"//", "//"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsPathText(c.path), c.shown) << c.path;
}

}  // namespace
}  // namespace zoma

/*
 * Resolves script paths against a real collection in a temporary directory and checks the text
 * that comes back. The fixture fills main with a few entries and makes its update directory the
 * working directory, so a found path starts with "../" and has the spelling stored on disk. Most
 * tests go through resolve(), which checks the return value and hands back the text.
 */
#include "fs/path/zoma_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "fs/disk.h"
#include "fs/path/path_text.h"
#include "testing/temp_dir.h"

namespace zoma {
namespace {

using testing::makeDirs;
using testing::writeFile;

// A collection main directory with the working directory in its update/.
class ZomaPathTest : public ::testing::Test {
 protected:
  ZomaPathTest() : root_(dir_ / "main") {
    makeDirs(root_ + "/update");
    makeDirs(root_ + "/DOCUMENTS");
    makeDirs(root_ + "/A/B");
    writeFile(root_ + "/A/B/tune.sid", "x");
    writeFile(dir_ / "outside.txt", "secret");
    work_.emplace(root_ + "/update");
  }

  // The text starts out non-empty, so a failure that left it untouched would show up where a test
  // expects an empty result.
  std::string resolve(const char* path, bool expected) {
    PathText out("previous text");
    EXPECT_EQ(getZOMApath(systemDisk(), out, path), expected) << path;
    return out.text();
  }

  // Order matters here: root_ is built from dir_, and members are destroyed in reverse, so work_
  // goes before the directory it lies in.
  testing::TempDir dir_;
  std::string root_;
  std::optional<testing::ScopedWorkDir> work_;
};

TEST_F(ZomaPathTest, ResolvesEachComponentAsStoredOnDisk) {
  EXPECT_EQ(resolve("documents", true), "../DOCUMENTS");
  EXPECT_EQ(resolve("a//B/", true), "../A/B");
  EXPECT_EQ(resolve("a\\b\\TUNE.SID", true), "../A/B/tune.sid");
  EXPECT_EQ(resolve("/a/b/tune.sid", true), "../A/B/tune.sid");
}

TEST_F(ZomaPathTest, FailsWithAnEmptyResult) {
  for (const char* path : {"", "/", "a/missing", "a/b/tune.sid/x", "nothing"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(resolve(path, false), "");
  }
}

TEST_F(ZomaPathTest, DotEntriesNeverMatchSoPathsStayInside) {
  // Read from main, a/../../outside.txt leads to the file the fixture put beside main, so a plain
  // lookup by the system would find it.
  for (const char* path : {".", "..", "./a", "a/..", "a/../../outside.txt", "../main/A", "a/./b"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(resolve(path, false), "");
  }
}

TEST_F(ZomaPathTest, FirstListedOfTwoCaseVariantsWins) {
  makeDirs(root_ + "/Foo");
  makeDirs(root_ + "/foo");
  std::string result = resolve("FOO", true);
  EXPECT_TRUE(result == "../Foo" || result == "../foo") << result;
}

TEST_F(ZomaPathTest, OnlyAsciiLettersFoldAndLengthsMustMatch) {
  writeFile(root_ + "/\xC4rger", "x");
  EXPECT_EQ(resolve("\xC4RGER", true), "../\xC4rger");
  EXPECT_EQ(resolve("\xE4rger", false), "");
  EXPECT_EQ(resolve("documents2", false), "");
  EXPECT_TRUE(equalsIgnoringCase("Brannock_Ivo", "BRANNOCK_ivo"));
  // The bytes 0x40 and 0x60 differ by 32, just as A and a do, so folding by that bit alone would
  // wrongly match them.
  EXPECT_FALSE(equalsIgnoringCase("a@", "a`"));
}

TEST_F(ZomaPathTest, StatusOfAWrittenNameIsThatOfTheEntryTheListingHolds) {
  // The names "." and ".." are in no listing: their status stands as queried.
  const struct {
    const char* path;
    EntryKind kind;
  } cases[] = {
      {"../A/B/tune.sid", EntryKind::kRegular}, {"../A/B/new.sid", EntryKind::kMissing},
      {"../A/B", EntryKind::kDirectory},        {"../A/..", EntryKind::kDirectory},
      {"../A/.", EntryKind::kDirectory},        {"../A/B/tune.sid/x", EntryKind::kMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(statusOfWrittenName(systemDisk(), c.path).kind, c.kind);
  }
}

TEST_F(ZomaPathTest, ResultThatWouldNotFitIsNotFound) {
  // A script path of 2046 bytes whose resolved form ("../" in front) needs 2049.
  std::string relative, dir = root_;
  for (int depth = 0; depth < 9; ++depth) {
    std::string name(depth < 8 ? 250 : 38, static_cast<char>('a' + depth));
    relative += (depth ? "/" : "") + name;
    dir += "/" + name;
    ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  }
  ASSERT_EQ(relative.size(), 2046u);
  std::string parent = relative.substr(0, relative.rfind('/'));
  // The parent is eight names of 250 bytes with a slash before each, 8 * 251 = 2008, plus the two
  // dots: 2010 bytes, which still fits.
  EXPECT_EQ(resolve(parent.c_str(), true).size(), 2 + 8 * 251u);
  EXPECT_EQ(resolve(relative.c_str(), false), "");
}

}  // namespace
}  // namespace zoma

/*
 * Pins down how path text is split, joined and bounded. PathCursor walks a path one component at a
 * time, treating slash and backslash alike, while PathText holds text of limited length and
 * refuses what would overflow it. The joining tests tie the two together: joinParent fills a
 * PathText with the components that a cursor would pass before its last one.
 */
#include "fs/path/path_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zoma {
namespace {

std::vector<std::string> components(const char* path) {
  std::vector<std::string> result;
  PathCursor cursor(path);
  // A path of separators alone has no component, so without this check the do loop would push one
  // empty string for "//".
  if (*cursor.current() == '\0') return result;
  do result.push_back(cursor.current());
  while (cursor.next());
  return result;
}

TEST(PathCursorTest, SplitsOnBothSeparatorsAndSkipsEmptyComponents) {
  struct Case {
    const char* path;
    std::vector<std::string> expected;
  } cases[] = {
      {"a/b\\c", {"a", "b", "c"}}, {"/a//b/", {"a", "b"}}, {"abc", {"abc"}},
      {"a/", {"a"}},               {"a//", {"a"}},         {"//", {}},
      {"\\x\\\\y", {"x", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(components(c.path), c.expected);
  }
}

TEST(PathCursorTest, StaysPastTheLastComponent) {
  PathCursor cursor("a/b\\c");
  EXPECT_TRUE(cursor.next());
  EXPECT_TRUE(cursor.next());
  EXPECT_TRUE(cursor.isLast());
  EXPECT_FALSE(cursor.next());
  EXPECT_STREQ(cursor.current(), "");
  EXPECT_FALSE(cursor.next());
  // Past the end is a state of its own: isLast() held on "c" but no longer does.
  EXPECT_FALSE(cursor.isLast());
}

TEST(PathCursorTest, LastComponentAndValidity) {
  PathCursor single("abc");
  EXPECT_TRUE(single.isLast());
  single.toLast();
  EXPECT_STREQ(single.current(), "abc");

  PathCursor trailing("/a//b/");
  EXPECT_FALSE(trailing.isLast());
  EXPECT_TRUE(trailing.next());
  EXPECT_TRUE(trailing.isLast());

  PathCursor empty("");
  EXPECT_FALSE(empty.isValid());
  EXPECT_STREQ(empty.current(), "");

  // Unlike the empty path, separators alone are valid, though there is no component to stand on.
  PathCursor separators("//");
  EXPECT_TRUE(separators.isValid());
  EXPECT_FALSE(separators.next());
  EXPECT_FALSE(separators.isLast());
  separators.toLast();
  EXPECT_STREQ(separators.current(), "");
}

TEST(PathCursorTest, PathThatDoesNotFitIsInvalid) {
  std::string longest(2047, 'a'), tooLong(2048, 'a');
  EXPECT_TRUE(PathCursor(longest.c_str()).isValid());
  EXPECT_FALSE(PathCursor(tooLong.c_str()).isValid());
}

TEST(PathTextTest, JoinsAllComponentsButTheLast) {
  PathText parent;
  EXPECT_TRUE(joinParent(parent, "x\\y/z"));
  EXPECT_STREQ(parent.text(), "x/y");
  // The trailing slash adds no component, so there is no parent. The "x/y" left from the call
  // before must be cleared, not kept.
  EXPECT_FALSE(joinParent(parent, "single/"));
  EXPECT_STREQ(parent.text(), "");
  EXPECT_EQ(directoryOf("/main/update"), "/main");
  EXPECT_EQ(directoryOf("/main"), "/");
  EXPECT_EQ(directoryOf("main"), ".");
  EXPECT_EQ(directoryOf("../update/x"), "../update");
  PathCursor cursor("x\\y/z");
  cursor.toLast();
  EXPECT_STREQ(cursor.current(), "z");
}

TEST(PathTextTest, AppendsAndRefusesWhatDoesNotFit) {
  PathText text("x");
  EXPECT_TRUE(text.append("/y"));
  EXPECT_STREQ(text.text(), "x/y");
  EXPECT_STREQ(PathText(nullptr).text(), "");

  // 2046 characters plus "b" reach the limit of 2047. The refused "c" leaves the text as it was,
  // whereas a constructor given too much leaves it empty.
  std::string almost(2046, 'a');
  PathText full(almost.c_str());
  EXPECT_TRUE(full.append("b"));
  EXPECT_FALSE(full.append("c"));
  EXPECT_EQ(std::string(full.text()), almost + "b");

  std::string tooLong(2048, 'a');
  PathText refused(tooLong.c_str());
  EXPECT_FALSE(refused.fits());
  EXPECT_STREQ(refused.text(), "");
  EXPECT_FALSE(refused.format("%s", tooLong.c_str()));
  EXPECT_STREQ(refused.text(), "");
}

TEST(PathTextTest, LastPathComponentSplitsOnSlashOnly) {
  EXPECT_STREQ(lastPathComponent("tools/bin/updater"), "updater");
  EXPECT_STREQ(lastPathComponent("updater"), "updater");
  // A backslash is part of the name here, where PathCursor would split at it.
  EXPECT_STREQ(lastPathComponent("a\\b"), "a\\b");
}

}  // namespace
}  // namespace zoma

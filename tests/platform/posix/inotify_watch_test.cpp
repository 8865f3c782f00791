#include "platform/posix/inotify_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <vector>

#include "testing/temp_dir.h"

namespace zoma {
namespace {

using testing::makeDirs;
using testing::writeFile;

TEST(InotifyWatchTest, TellsOfChangesToWatchedDirectoriesOnly) {
  testing::TempDir dir;
  makeDirs(dir / "one");
  makeDirs(dir / "two");
  writeFile(dir / "file", "x");
  InotifyWatch watch;
  int one = watch.add((dir / "one").c_str());
  int two = watch.add((dir / "two").c_str());
  ASSERT_GE(one, 0);
  ASSERT_GE(two, 0);
  EXPECT_EQ(watch.add((dir / "file").c_str()), -1);
  std::vector<int> changed;
  EXPECT_TRUE(watch.takeChanges(changed));
  EXPECT_TRUE(changed.empty());
  writeFile(dir / "one/new", "n");
  EXPECT_TRUE(watch.takeChanges(changed));
  EXPECT_EQ(changed, std::vector<int>{one});
  changed.clear();
  // A watch removed tells nothing more, its end included.
  watch.remove(one);
  writeFile(dir / "one/newer", "n");
  ASSERT_EQ(::rename((dir / "two").c_str(), (dir / "three").c_str()), 0);
  EXPECT_TRUE(watch.takeChanges(changed));
  EXPECT_EQ(changed, std::vector<int>{two});
}

}  // namespace
}  // namespace zoma

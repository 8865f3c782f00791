#include "platform/posix/inotify_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <vector>

#include "platform/linux_calls.h"
#include "testing/temp_dir.h"

namespace zoma {
namespace {

using testing::makeDirs;
using testing::writeFile;

TEST(InotifyWatchTest, TellsOfChangesToWatchedDirectoriesOnly) {
  if (!ZOMA_LINUX_CALLS) GTEST_SKIP() << "this build has no kernel watch";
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

// Without the kernel's watch no directory is watched, so that the cache never
// trusts a listing from one item to the next on its word.
TEST(InotifyWatchTest, WithoutTheKernelsWatchNothingIsWatched) {
  if (ZOMA_LINUX_CALLS) GTEST_SKIP() << "this build has the kernel watch";
  testing::TempDir dir;
  makeDirs(dir / "one");
  InotifyWatch watch;
  EXPECT_EQ(watch.add((dir / "one").c_str()), -1);
  std::vector<int> changed;
  EXPECT_TRUE(watch.takeChanges(changed));
  EXPECT_TRUE(changed.empty());
}

}  // namespace
}  // namespace zoma

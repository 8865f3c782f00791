/*
 * Checks, on real directories reached through symbolic links, how a path is resolved and how the
 * process's working directory is read and changed.
 */
#include "platform/working_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace zoma {
namespace {

namespace fs = std::filesystem;

TEST(WorkingDirectoryTest, APathIsResolvedThroughItsLinksOrRefusedWithTheReason) {
  testing::TempDir dir;
  testing::makeDirs(dir / "real/sub");
  fs::create_directory_symlink(dir / "real", dir / "link");
  // The temporary directory may itself lie behind a link, so the expected path is made canonical
  // too.
  std::string real = fs::canonical(dir / "real").string();
  std::string resolved, why;
  // "link/sub/.." leads through the link to real/sub and back up to real.
  ASSERT_TRUE(resolvePath(dir / "link/sub/..", resolved, why)) << why;
  EXPECT_EQ(resolved, real);
  resolved = "untouched";
  EXPECT_FALSE(resolvePath(dir / "link/missing", resolved, why));
  EXPECT_EQ(resolved, "untouched");
  EXPECT_FALSE(why.empty());
}

TEST(WorkingDirectoryTest, TheDirectoryEnteredIsTheWorkingDirectoryWithItsLinksFollowed) {
  testing::TempDir dir;
  testing::makeDirs(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  std::string before = workingDirectory();
  ASSERT_EQ(before, fs::current_path().string());
  ASSERT_TRUE(enterDirectory(dir / "link"));
  EXPECT_EQ(workingDirectory(), fs::canonical(dir / "real").string());
  EXPECT_FALSE(enterDirectory(dir / "missing"));
  EXPECT_EQ(workingDirectory(), fs::canonical(dir / "real").string()) << "a refused change moves nothing";
  // The working directory belongs to the whole process, so it is put back before the temporary
  // directory goes and other tests run.
  ASSERT_TRUE(enterDirectory(before));
}

}  // namespace
}  // namespace zoma

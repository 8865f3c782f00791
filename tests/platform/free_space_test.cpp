/*
 * Checks the free space reported for a real directory against the drive's capacity, the one steady
 * bound, since other processes may change the free amount between two queries.
 */
#include "platform/free_space.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "testing/temp_dir.h"

namespace zoma {
namespace {

TEST(FreeSpaceTest, TheRoomLeftIsWithinTheDrivesSizeAndAMissingPathTellsNone) {
  testing::TempDir dir;
  std::uint64_t bytes = 0;
  ASSERT_TRUE(freeBytes(dir.path().c_str(), bytes));
  std::filesystem::space_info drive = std::filesystem::space(dir.path());
  EXPECT_GT(bytes, 0u);
  EXPECT_LE(bytes, drive.capacity);
  EXPECT_FALSE(freeBytes((dir / "missing").c_str(), bytes));
}

}  // namespace
}  // namespace zoma

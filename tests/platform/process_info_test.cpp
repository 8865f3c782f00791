#include "platform/process_info.h"

#include <gtest/gtest.h>

#include <memory>

#include "fs/disk.h"
#include "testing/temp_dir.h"

namespace zoma {
namespace {

// What the overlay tells of a file it holds must match what the system's
// creation gives: the creation mask taken away, the process's own owner.
TEST(ProcessInfoTest, ACreatedFileHasTheModeLessTheMaskAndTheProcesssOwner) {
  testing::TempDir dir;
  Permissions mask = creationMask();
  EXPECT_EQ(creationMask(), mask) << "reading the mask changed it";
  std::string path = dir / "made";
  FsStatus error;
  std::unique_ptr<OutputFile> out = systemDisk().createFile(path.c_str(), 0666, true, error);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(out->finish());
  EntryStatus made = systemDisk().status(path.c_str(), false);
  EXPECT_EQ(made.permissions, 0666u & ~mask);
  EXPECT_EQ(made.owner, effectiveOwner());
  EXPECT_GT(processId(), 0);
}

}  // namespace
}  // namespace zoma

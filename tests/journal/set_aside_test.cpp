/*
 * Checks on an in-memory disk that a file moved out of the way takes the first unused saved name,
 * and that a failed rename leaves it where it was. The relative paths given to the code lead to
 * "/main", so "../A/x.sid" is the disk's "/main/A/x.sid".
 */
#include "journal/set_aside.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;
using testing::MemDiskTraits;

// On every kind of file system the user's version takes the first free name
// of the form, and a taken one is never replaced.
TEST(SetAsideTest, TheFirstFreeSavedNameIsTaken) {
  const struct {
    const char* name;
    MemDiskTraits traits;
  } systems[] = {
      {"ext4", {}},
      {"no refusing rename", {false, true, true, false}},
      {"FAT", {false, false, false, true}},
  };
  for (const auto& system : systems) {
    SCOPED_TRACE(system.name);
    MemDisk disk(system.traits);
    disk.addFile("/main/A/x.sid", "mine");
    disk.addFile("/main/A/x.sid.zoma-saved", "first");
    disk.addFile("/main/A/x.sid.zoma-saved-2", "second");
    // Asking for the name moves nothing: setAside must still find x.sid below and arrive at the
    // same name. The bare suffix and "-2" are taken, so the answer is "-3".
    EXPECT_EQ(savedNameFor(disk, "../A/x.sid"), "../A/x.sid.zoma-saved-3");
    std::string savedAs;
    EXPECT_EQ(setAside(disk, "../A/x.sid", savedAs), FsError::kNone);
    EXPECT_EQ(savedAs, "../A/x.sid.zoma-saved-3");
    EXPECT_EQ(disk.contents("/main/A/x.sid"), "<missing>");
    EXPECT_EQ(disk.contents("/main/A/x.sid.zoma-saved-3"), "mine");
    EXPECT_EQ(disk.contents("/main/A/x.sid.zoma-saved"), "first");
    EXPECT_EQ(disk.contents("/main/A/x.sid.zoma-saved-2"), "second");
  }
}

TEST(SetAsideTest, AFailureIsTheRenamesAndChangesNothing) {
  MemDisk disk;
  disk.addFile("/main/A/x.sid", "mine");
  // Only the first call fails.
  disk.failCall("renameNoReplace", 1, FsError::kDenied);
  std::string savedAs;
  EXPECT_EQ(setAside(disk, "../A/x.sid", savedAs), FsError::kDenied);
  EXPECT_EQ(disk.contents("/main/A/x.sid"), "mine");
  EXPECT_FALSE(disk.exists("/main/A/x.sid.zoma-saved"));
}

}  // namespace
}  // namespace zoma

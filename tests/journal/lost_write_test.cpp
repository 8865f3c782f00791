#include "journal/lost_write.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;

LeftBehind fileOf(std::uint64_t size) { return {LeftBehind::kFile, size, 0}; }

// Only what a lost write can leave counts as damage: an empty file, or zeros
// no longer than the change left. Anything else may be someone's version.
TEST(LostWriteTest, OnlyWhatALostWriteCanLeaveCountsAsDamage) {
  std::string zeros(40000, '\0');  // more than one block read
  std::string zerosThenByte = zeros;
  zerosThenByte[33000] = 'x';
  const struct {
    const char* name;
    std::string bytes;
    LeftBehind left;
    bool damaged;
  } cases[] = {
      {"empty, what was left unknown", "", {}, true},
      {"empty, a file left", "", fileOf(100), true},
      {"zeros as long as the file left", zeros, fileOf(40000), true},
      {"zeros shorter than the file left", std::string(10, '\0'), fileOf(40000), true},
      {"zeros longer than the file left", zeros, fileOf(39999), false},
      {"zeros, what was left unknown", zeros, {}, false},
      {"zeros where nothing was left", zeros, {LeftBehind::kNothing, 0, 0}, false},
      {"a byte among the zeros", zerosThenByte, fileOf(40000), false},
      {"a tune cut short", "PSID", fileOf(100), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemDisk disk;
    disk.addFile("/main/A/x.sid", c.bytes);
    EXPECT_EQ(damagedByLostWrite(disk, "/main/A/x.sid", c.left), c.damaged);
  }
}

// A file that is not there, or cannot be read, is nobody's damage to take
// back.
TEST(LostWriteTest, AFileThatCannotBeReadIsNotTakenForDamage) {
  MemDisk disk;
  EXPECT_FALSE(damagedByLostWrite(disk, "/main/A/missing.sid", {}));
  disk.addFile("/main/A/x.sid", std::string(10, '\0'));
  disk.failCall("readAt", 1, FsError::kIo);
  EXPECT_FALSE(damagedByLostWrite(disk, "/main/A/x.sid", fileOf(10)));
}

}  // namespace
}  // namespace zoma

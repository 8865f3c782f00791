// crashfs keeps what a FUSE driver keeps: a file's data reaches the device only
// through fsync of that file; syncfs and sync() do not reach the driver. A power
// cut at a counted change makes that change and every later call fail.
#include "testing/crashfs_mount.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace zoma::testing {
namespace {

// A few kilobytes, more than one write of some callers.
std::string tuneBytes() {
  std::string bytes;
  for (int i = 0; i < 400; ++i) bytes += "tune " + std::to_string(i) + "\n";
  return bytes;
}
const std::string kTune = tuneBytes();

// Writes bytes to a new file at path, then calls settle with its descriptor.
void writeThen(const std::string& path, const std::string& bytes, const std::function<void(int)>& settle) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  settle(fd);
  ASSERT_EQ(::close(fd), 0);
}

class CrashFsMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!drive_.unavailableReason().empty()) GTEST_SKIP() << drive_.unavailableReason();
  }

  // Cuts the power and brings the drive back.
  void powerCycle() {
    drive_.cutPower();
    ASSERT_TRUE(drive_.powerIsCut());
    ASSERT_TRUE(drive_.remount()) << drive_.unavailableReason();
  }

  std::string file(const std::string& name) const { return drive_.path() + "/" + name; }

  CrashFsMount drive_;
};

struct Settling {
  const char* name;
  std::function<void(int)> settle;
  bool keepsData;
};

TEST_F(CrashFsMountTest, OnlyFsyncOfTheFileStoresItsData) {
  const Settling cases[] = {
      {"nothing", [](int) {}, false},
      {"syncfs", [](int fd) { EXPECT_EQ(::syncfs(fd), 0); }, false},
      {"sync", [](int) { ::sync(); }, false},
      {"fdatasync", [](int fd) { EXPECT_EQ(::fdatasync(fd), 0); }, true},
      {"fsync", [](int fd) { EXPECT_EQ(::fsync(fd), 0); }, true},
  };
  for (const Settling& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = file(std::string(c.name) + ".sid");
    writeThen(path, kTune, c.settle);
    // Readers see the data either way; the device has it only when stored.
    EXPECT_EQ(readFile(path), kTune);
    EXPECT_EQ(readFile(drive_.onBacking(path)), c.keepsData ? kTune : "");
    powerCycle();
    EXPECT_TRUE(exists(path)) << "the entry reaches the device at once";
    EXPECT_EQ(readFile(path), c.keepsData ? kTune : "");
  }
}

TEST_F(CrashFsMountTest, HeldDataFollowsRenamesAndLinksUntilStored) {
  std::string first = file("first.sid"), second = file("second.sid"), link = file("link.sid");
  writeThen(first, kTune, [](int) {});
  ASSERT_EQ(::rename(first.c_str(), second.c_str()), 0);
  ASSERT_EQ(::link(second.c_str(), link.c_str()), 0);
  EXPECT_EQ(readFile(link), kTune);
  int fd = ::open(link.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fsync(fd), 0);
  ::close(fd);
  powerCycle();
  EXPECT_EQ(readFile(second), kTune);
  EXPECT_FALSE(exists(first));
}

TEST_F(CrashFsMountTest, ReplacedDataOfAStoredFileComesBackAsStored) {
  std::string path = file("tune.sid");
  writeThen(path, "old tune", [](int fd) { EXPECT_EQ(::fsync(fd), 0); });
  writeFile(path, "a new tune, never synced");
  EXPECT_EQ(readFile(path), "a new tune, never synced");
  powerCycle();
  EXPECT_EQ(readFile(path), "old tune");
}

TEST_F(CrashFsMountTest, TheCountedChangeThatCutsThePowerIsNotMade) {
  // Changes: 1 mkdir, 2 create, 3 write, 4 rename (cut: not made).
  ASSERT_TRUE(drive_.remount({.cutAt = 4}));
  ASSERT_EQ(::mkdir(file("dir").c_str(), 0755), 0);
  writeThen(file("dir/a.sid"), kTune, [](int fd) { EXPECT_EQ(::fsync(fd), 0); });
  EXPECT_EQ(drive_.changes(), 3);
  EXPECT_FALSE(drive_.powerIsCut());
  EXPECT_NE(::rename(file("dir/a.sid").c_str(), file("dir/b.sid").c_str()), 0);
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(drive_.powerIsCut());
  // Every later call fails, reads too, and nothing more reaches the device.
  EXPECT_NE(::mkdir(file("other").c_str(), 0755), 0);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(::open(file("dir/a.sid").c_str(), O_RDONLY | O_CLOEXEC), -1);
  EXPECT_EQ(errno, EIO);
  ASSERT_TRUE(drive_.remount());
  EXPECT_EQ(readFile(file("dir/a.sid")), kTune);
  EXPECT_FALSE(exists(file("dir/b.sid")));
  EXPECT_FALSE(exists(file("other")));
  EXPECT_EQ(drive_.changes(), 0);
}

TEST_F(CrashFsMountTest, NoLinksRefusesHardLinksAsFatDoes) {
  ASSERT_TRUE(drive_.remount({.noLinks = true}));
  writeFile(file("a.sid"), kTune);
  EXPECT_NE(::link(file("a.sid").c_str(), file("b.sid").c_str()), 0);
  EXPECT_EQ(errno, EPERM);
}

}  // namespace
}  // namespace zoma::testing

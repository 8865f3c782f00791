/*
 * Checks the whole-buffer reads and writes on real descriptors: blocks land in order, the end of
 * the file gives a short count and then 0, and errors are told apart from both.
 */
#include "platform/posix/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "testing/temp_dir.h"

namespace zoma {
namespace {

class FdIoTest : public ::testing::Test {
 protected:
  int open(const std::string& name, int flags) {
    int fd = ::open((dir_ / name).c_str(), flags | O_CLOEXEC, 0644);
    // EXPECT and not ASSERT, because a fatal assertion needs a function returning void; a failed
    // open still returns its negative descriptor.
    EXPECT_GE(fd, 0) << name;
    return fd;
  }
  testing::TempDir dir_;
};

TEST_F(FdIoTest, WritesEveryBlockInOrderAndReadsThemBack) {
  int out = open("f", O_WRONLY | O_CREAT);
  std::string a = "first ", b(100000, 'b'), c = " last";
  Block blocks[] = {{a.data(), a.size()}, {b.data(), b.size()}, {c.data(), c.size()}};
  ASSERT_TRUE(writeBlocks(out, blocks, 3));
  ASSERT_TRUE(writeFully(out, "!", 1));
  ::close(out);
  EXPECT_EQ(testing::readFile(dir_ / "f"), a + b + c + "!");

  int in = open("f", O_RDONLY);
  // Ten bytes more than the blocks hold, while the file has just one more, the "!", so the read
  // must meet the end of the file.
  std::string back(a.size() + b.size() + c.size() + 10, '\0');
  // Fewer bytes at the end of the file: what is there.
  EXPECT_EQ(readFully(in, back.data(), back.size()), static_cast<ssize_t>(a.size() + b.size() + c.size() + 1));
  EXPECT_EQ(readFully(in, back.data(), back.size()), 0);
  ::close(in);
}

// A full drive: every write fails, and says so.
TEST_F(FdIoTest, AFullDriveFailsTheWrite) {
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  std::string bytes(10, 'x');
  Block blocks[] = {{bytes.data(), 5}, {bytes.data() + 5, 5}};
  EXPECT_FALSE(writeFully(full, bytes.data(), bytes.size()));
  EXPECT_FALSE(writeBlocks(full, blocks, 2));
  // errno is still the one writeBlocks left, so no other call may come between.
  EXPECT_EQ(errno, ENOSPC);
  ::close(full);
}

TEST_F(FdIoTest, AReadErrorIsNoShortRead) {
  int out = open("w", O_WRONLY | O_CREAT);
  char byte;
  EXPECT_EQ(readFully(out, &byte, 1), -1);  // EBADF: not open for reading
  ::close(out);
}

}  // namespace
}  // namespace zoma

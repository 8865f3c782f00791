// The programs that make and mount the test drives run to their end with their
// output in a log; a FUSE program's daemon, still holding that log, must not
// keep the test waiting.
#include "testing/mount_guard.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace zoma::testing {
namespace {

struct RunCase {
  const char* name;
  std::vector<std::string> argv;
  int status;
  const char* log;
};

TEST(RunToLogTest, GivesTheExitStatusWithBothStreamsInTheLog) {
  const RunCase cases[] = {
      {"success", {"/bin/sh", "-c", "echo made; echo warned >&2"}, 0, "made\nwarned\n"},
      {"failure", {"/bin/sh", "-c", "echo refused >&2; exit 3"}, 3, "refused\n"},
      {"input is empty", {"/bin/sh", "-c", "cat; echo end"}, 0, "end\n"},
      {"killed by a signal", {"/bin/sh", "-c", "kill -9 $$"}, -1, ""},
      {"not executable", {"/nonexistent/mkfs"}, 127, ""},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string log = dir / "program.log";
    EXPECT_EQ(runToLog(c.argv, log, 120), c.status);
    EXPECT_EQ(readFile(log), c.log);
  }
}

TEST(RunToLogTest, ReturnsWhenTheProgramEndsThoughItsDaemonHoldsTheLog) {
  TempDir dir;
  std::string log = dir / "mounter.log";
  ASSERT_EQ(runToLog({"/bin/sh", "-c", "sleep 1000 & echo $!"}, log, 120), 0);
  pid_t daemon = static_cast<pid_t>(std::stol(readFile(log)));
  EXPECT_EQ(::kill(daemon, 0), 0) << "the daemon should still run";
  ::kill(daemon, SIGKILL);
}

TEST(RunToLogTest, KillsAProgramStillRunningAtTheBound) {
  TempDir dir;
  std::string log = dir / "hung.log";
  // A bound of no time: the program cannot have ended when it is checked.
  EXPECT_EQ(runToLog({"/bin/sh", "-c", "exec sleep 1000"}, log, 0), -1);
}

TEST(IsMountPointTest, TellsAMountedRootFromAPlainDirectory) {
  TempDir dir;
  EXPECT_FALSE(isMountPoint(dir.path()));
  EXPECT_FALSE(isMountPoint(dir / "missing"));
  EXPECT_TRUE(isMountPoint("/proc"));
}

}  // namespace
}  // namespace zoma::testing

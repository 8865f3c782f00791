#ifndef ZOMA_TESTING_MOUNT_GUARD_H_
#define ZOMA_TESTING_MOUNT_GUARD_H_

#include <string>
#include <vector>

namespace zoma::testing {

// What the test drives mounted through FUSE share: the run of the programs
// that make and mount them, the check that a mount is in place, its release,
// and a guard that releases it when the test process dies.

// Runs argv (argv[0] a full path) to its end with /dev/null as its input and
// its output in logPath; its exit status, or -1 when it did not exit normally
// or could not be started (126: the log could not be opened, 127: the program
// could not be executed). One still
// running after timeoutSeconds (a guard against a hang) is killed: -1. The
// output goes to a file, not a pipe: a FUSE program returns once its mount is
// in place, leaving behind a daemon that would hold a pipe open.
int runToLog(const std::vector<std::string>& argv, const std::string& logPath, int timeoutSeconds);

// True when path is the root of a mounted file system (on another device than
// its parent directory).
bool isMountPoint(const std::string& path);

// Unmounts mountPoint, waiting a moment for a busy file system when wait is
// true (the daemon still answering) and detaching it lazily in the end so the
// directory can go; then releases loopDevice (none when empty), which the
// exiting daemon may still hold: it then goes when the daemon lets go.
void releaseMount(const std::string& mountPoint, const std::string& loopDevice, bool wait);

// A process that releases a mount (releaseMount) and removes dir when the test
// process dies before its destructors run (a runner's time-out, say). The
// guard is nobody's child, so a runner that kills the test's process tree does
// not reach it. Going away, the object tells the guard that its owner released
// everything itself.
class MountGuard {
 public:
  MountGuard() = default;
  ~MountGuard();
  MountGuard(const MountGuard&) = delete;
  MountGuard& operator=(const MountGuard&) = delete;

  // Starts the guard once; later calls do nothing.
  void start(const std::string& dir, const std::string& mountPoint, const std::string& loopDevice);

 private:
  int fd_ = -1;  // write end of the pipe to the guard
};

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_MOUNT_GUARD_H_

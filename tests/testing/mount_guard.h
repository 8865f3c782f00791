#ifndef ZOMA_TESTING_MOUNT_GUARD_H_
#define ZOMA_TESTING_MOUNT_GUARD_H_

#include <string>

namespace zoma::testing {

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

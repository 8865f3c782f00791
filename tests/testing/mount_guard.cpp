#include "testing/mount_guard.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace zoma::testing {
namespace {

// Waits for a byte from the test process, which it writes once it has released
// the mount itself; when the pipe closes without one, the process died before
// its destructors ran, and the guard cleans up.
[[noreturn]] void guard(int fromOwner, const std::string& dir, const std::string& mountPoint,
                        const std::string& loopDevice) {
  char byte = 0;
  ssize_t got;
  while ((got = ::read(fromOwner, &byte, 1)) < 0 && errno == EINTR) {
  }
  if (got != 1) {
    releaseMount(mountPoint, loopDevice, false);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  ::_exit(0);
}

}  // namespace

void releaseMount(const std::string& mountPoint, const std::string& loopDevice, bool wait) {
  bool done = false;
  for (int attempt = 0; wait && attempt < 20 && !done; ++attempt) {
    done = ::umount2(mountPoint.c_str(), 0) == 0 || errno == EINVAL;
    if (!done) {
      timespec pause = {0, 50'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }
  if (!done) ::umount2(mountPoint.c_str(), MNT_DETACH);
  int loop = loopDevice.empty() ? -1 : ::open(loopDevice.c_str(), O_RDWR | O_CLOEXEC);
  if (loop >= 0) {
    ::ioctl(loop, LOOP_CLR_FD, 0);
    ::close(loop);
  }
}

MountGuard::~MountGuard() {
  if (fd_ < 0) return;
  [[maybe_unused]] ssize_t told = ::write(fd_, "x", 1);
  ::close(fd_);
}

void MountGuard::start(const std::string& dir, const std::string& mountPoint, const std::string& loopDevice) {
  if (fd_ >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pid_t child = ::fork();
  if (child == 0) {
    // Forked twice, so that the guard is nobody's child. It keeps only the
    // pipe's read end (no output stream the runner waits on).
    if (::fork() != 0) ::_exit(0);
    ::setsid();
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::dup2(fds[0], 3);
    ::close_range(4, ~0U, 0);
    guard(3, dir, mountPoint, loopDevice);
  }
  ::close(fds[0]);
  if (child < 0) {
    ::close(fds[1]);
    return;
  }
  ::waitpid(child, nullptr, 0);
  fd_ = fds[1];
}

}  // namespace zoma::testing

#include "testing/mount_guard.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace zoma::testing {
namespace {

// Waits for child to end, at most timeoutSeconds, and reaps it; false when it
// is still running then. The wait is on the child itself (a pidfd that turns
// readable when it exits), not a sleep. Where the kernel has no pidfds (before
// Linux 5.3) it waits without a bound: the test runner's time-out catches a
// hang there.
bool reapWithin(pid_t child, int timeoutSeconds, int* status) {
#ifdef SYS_pidfd_open
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  if (pidfd >= 0) {
    pollfd exited = {pidfd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&exited, 1, timeoutSeconds * 1000)) < 0 && errno == EINTR) {
    }
    ::close(pidfd);
    if (ready == 0) return false;
  }
#else
  (void)timeoutSeconds;
#endif
  while (::waitpid(child, status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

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

int runToLog(const std::vector<std::string>& argv, const std::string& logPath, int timeoutSeconds) {
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = ::open("/dev/null", O_RDONLY);
    if (log < 0 || null < 0) ::_exit(126);
    ::dup2(null, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::close_range(3, ~0U, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  if (!reapWithin(child, timeoutSeconds, &status)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool isMountPoint(const std::string& path) {
  struct stat self, parent;
  return ::stat(path.c_str(), &self) == 0 && ::stat((path + "/..").c_str(), &parent) == 0 &&
         self.st_dev != parent.st_dev;
}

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

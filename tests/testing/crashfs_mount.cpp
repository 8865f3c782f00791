/*
 * Sets up a crashfs mount in a temporary directory and drives it through a control file inside the
 * mount. The constructor makes the backing and mount directories once, so each remount finds the
 * device's contents again. mounted_ decides whether unmount() acts and whether the control file is
 * read, while reason_ carries the text of a failed setup or mount.
 */
#include "testing/crashfs_mount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zoma::testing {
namespace {

constexpr char kControlFile[] = "/.crashfs";

}  // namespace

CrashFsMount::CrashFsMount(const CrashFsOptions& options)
    : backing_(dir_ / "device"), mountPoint_(dir_ / "mnt") {
#ifndef ZOMA_CRASHFS_BINARY
  (void)options;
  reason_ = "crashfs was not built: libfuse3 not found (Debian: libfuse3-dev, fuse3)";
#else
  int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) {
    reason_ = std::string("no usable /dev/fuse: ") + std::strerror(errno);
    return;
  }
  ::close(fuse);
  if (::mkdir(backing_.c_str(), 0755) != 0 || ::mkdir(mountPoint_.c_str(), 0755) != 0) {
    reason_ = "cannot create the directories of crashfs in " + dir_.path() + ": " + std::strerror(errno);
    return;
  }
  if (mount(options)) guard_.start(dir_.path(), mountPoint_, "");
#endif
}

CrashFsMount::~CrashFsMount() { unmount(); }

std::string CrashFsMount::onBacking(const std::string& mounted) const {
  // rfind with position 0 tests for a prefix only. With a mount point of /t/mnt, /t/mnt/a.sid
  // becomes /t/device/a.sid; a path outside comes back unchanged.
  if (mounted.rfind(mountPoint_, 0) != 0) return mounted;
  return backing_ + mounted.substr(mountPoint_.size());
}

void CrashFsMount::unmount() {
  if (!mounted_) return;
  releaseMount(mountPoint_, "", true);
  mounted_ = false;
}

bool CrashFsMount::remount(const CrashFsOptions& options) {
  unmount();
  // mount() sets the reason only on failure, so an old one would outlive a successful remount.
  reason_.clear();
  return mount(options);
}

bool CrashFsMount::mount([[maybe_unused]] const CrashFsOptions& options) {
#ifdef ZOMA_CRASHFS_BINARY
  std::string mountOptions = "cut_at=" + std::to_string(options.cutAt) + (options.noLinks ? ",no_links" : "") +
                             (options.writeThrough ? ",write_through" : "");
  std::string log = dir_ / "crashfs.log";
  // crashfs returns once its mount is in place; the bound guards against a hang.
  constexpr int kMountSeconds = 120;
  int status = runToLog({ZOMA_CRASHFS_BINARY, "-o", mountOptions, backing_, mountPoint_}, log, kMountSeconds);
  // A zero exit status alone is not enough: the directory must also have become a mount point, or
  // tests would write to the plain directory beneath.
  if (status != 0 || !isMountPoint(mountPoint_)) {
    reason_ = "crashfs did not mount " + mountPoint_ + " (status " + std::to_string(status) + "): " + readFile(log);
    return false;
  }
  mounted_ = true;
  return true;
#else
  return false;
#endif
}

std::string CrashFsMount::control() const { return mounted_ ? readFile(mountPoint_ + kControlFile) : ""; }

long CrashFsMount::changes() const {
  std::string text = control();
  // The prefix is 8 characters long, so "changes 3" gives 3. Unmounted, control() is empty and the
  // result is -1.
  if (!text.starts_with("changes ")) return -1;
  return std::stol(text.substr(8));
}

bool CrashFsMount::powerIsCut() const { return control().find("power cut\n") != std::string::npos; }

void CrashFsMount::cutPower() const {
  int fd = ::open((mountPoint_ + kControlFile).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t put = ::write(fd, "cut\n", 4);
  ::close(fd);
}

}  // namespace zoma::testing

#include "testing/tmpfs_mount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace zoma::testing {

TmpfsMount::TmpfsMount(int sizeMiB) : path_(dir_ / "tmpfs") {
  makeDirs(path_);
  std::string options = "size=" + std::to_string(sizeMiB) + "m,mode=0755";
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    reason_ = "cannot mount a tmpfs on " + path_ + ": " + std::strerror(errno) + " (the test needs root)";
  }
}

TmpfsMount::~TmpfsMount() {
  // Detached, so that an entry still open somewhere cannot keep it mounted;
  // the memory goes once the last user has gone.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace zoma::testing

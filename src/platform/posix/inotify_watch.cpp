#include "platform/posix/inotify_watch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/linux_calls.h"
#include "platform/system_watch.h"

#if ZOMA_LINUX_CALLS
#include <sys/inotify.h>
#include <sys/vfs.h>
#endif

namespace zoma {

#if ZOMA_LINUX_CALLS

namespace {

// File systems whose directories other machines change unseen by this
// kernel's watches (statfs magic numbers).
bool isNetworkFileSystem(const char* path) {
  struct statfs info;
  // A path that statfs cannot examine counts as remote, so add refuses it.
  if (::statfs(path, &info) != 0) return true;
  // The cast drops any sign extension, which would keep 0xFF534D42 from matching.
  switch (static_cast<std::uint32_t>(info.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x5346414F:  // AFS
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
      return true;
    default:
      return false;
  }
}

// Writes to a file's contents are not among these events. IN_ONLYDIR is a flag, not an event: it
// makes adding anything but a directory fail.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

InotifyWatch::InotifyWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

InotifyWatch::~InotifyWatch() {
  if (fd_ >= 0) ::close(fd_);
}

int InotifyWatch::add(const char* path) {
  if (fd_ < 0 || isNetworkFileSystem(path)) return -1;
  return ::inotify_add_watch(fd_, path, kWatchedEvents);
}

void InotifyWatch::remove(int watch) {
  if (fd_ >= 0 && watch >= 0) ::inotify_rm_watch(fd_, watch);
}

bool InotifyWatch::takeChanges(std::vector<int>& changed) {
  if (fd_ < 0) return true;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // EAGAIN means the queue is empty, the normal way out; another error gives false.
    if (got <= 0) return got == 0 || errno == EAGAIN;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // The kernel dropped events, so changed is incomplete; numbers already appended stay in it.
      if (event->mask & IN_Q_OVERFLOW) return false;
      // The end of a watch the tool removed tells of no change.
      if (event->mask != IN_IGNORED) changed.push_back(event->wd);
      // Records vary in length: a 16-byte header with a len of 32 moves at by 48.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

#else

InotifyWatch::InotifyWatch() : fd_(-1) {}
InotifyWatch::~InotifyWatch() = default;
int InotifyWatch::add(const char*) { return -1; }
void InotifyWatch::remove(int) {}
bool InotifyWatch::takeChanges(std::vector<int>&) { return true; }

#endif

std::unique_ptr<DirectoryWatch> newSystemWatch() { return std::make_unique<InotifyWatch>(); }

}  // namespace zoma

// The directory watch on Windows: none yet, as on a POSIX system without
// inotify. Every add answers -1, so the caching disk reads each listing again
// before it trusts it (fs/cache/caching_disk.h). ReadDirectoryChangesW would
// tell of changes the way inotify does.

#include "platform/posix/inotify_watch.h"

namespace zoma {

InotifyWatch::InotifyWatch() : fd_(-1) {}
InotifyWatch::~InotifyWatch() = default;
int InotifyWatch::add(const char*) { return -1; }
void InotifyWatch::remove(int) {}
bool InotifyWatch::takeChanges(std::vector<int>& changed) {
  changed.clear();
  return true;
}

}  // namespace zoma

// The directory watch on Windows: none yet, as on a POSIX system without
// inotify. Every add answers -1, so the caching disk reads each listing again
// before it trusts it (fs/cache/caching_disk.h). ReadDirectoryChangesW would
// tell of changes the way inotify does.

#include <memory>
#include <vector>

#include "platform/system_watch.h"

namespace zoma {
namespace {

class NoWatch : public DirectoryWatch {
 public:
  int add(const char*) override { return -1; }
  void remove(int) override {}
  bool takeChanges(std::vector<int>& changed) override {
    changed.clear();
    return true;
  }
};

}  // namespace

std::unique_ptr<DirectoryWatch> newSystemWatch() { return std::make_unique<NoWatch>(); }

}  // namespace zoma

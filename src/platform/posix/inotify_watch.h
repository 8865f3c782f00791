#ifndef ZOMA_PLATFORM_POSIX_INOTIFY_WATCH_H_
#define ZOMA_PLATFORM_POSIX_INOTIFY_WATCH_H_

#include <vector>

#include "fs/cache/directory_watch.h"

namespace zoma {

// The kernel's directory watch (Linux inotify), the only code that calls it.
// Directories on network file systems are not watched, since changes made on
// other machines are not told; nor is anything where the kernel offers no such
// watch (every add gives -1 there).
class InotifyWatch : public DirectoryWatch {
 public:
  InotifyWatch();
  ~InotifyWatch() override;
  InotifyWatch(const InotifyWatch&) = delete;
  InotifyWatch& operator=(const InotifyWatch&) = delete;

  [[nodiscard]] int add(const char* path) override;
  void remove(int watch) override;
  [[nodiscard]] bool takeChanges(std::vector<int>& changed) override;

 private:
  int fd_;
};

}  // namespace zoma

#endif  // ZOMA_PLATFORM_POSIX_INOTIFY_WATCH_H_

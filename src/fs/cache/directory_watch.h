#ifndef ZOMA_FS_CACHE_DIRECTORY_WATCH_H_
#define ZOMA_FS_CACHE_DIRECTORY_WATCH_H_

#include <vector>

namespace zoma {

// Tells which watched directories have changed since it was last asked, by
// whatever program changed them, the tool included: an entry made, removed or
// renamed, the directory's attributes changed, the directory itself moved or
// removed (Linux inotify). Directories on network file systems are not
// watched, since changes made on other machines are not told; nor is anything
// where the kernel offers no such watch.
class DirectoryWatch {
 public:
  DirectoryWatch();
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // Starts watching the directory path names, following links; the watch's
  // number, or -1 when it cannot be watched.
  int add(const char* path);
  // Ends a watch; its events still waiting are reported as for an unknown watch.
  void remove(int watch);
  // Puts into changed the watches whose directory changed since the last call
  // (a number may come more than once). False when the kernel lost events, so
  // that every directory may have changed.
  bool takeChanges(std::vector<int>& changed);

 private:
  int fd_;
};

}  // namespace zoma

#endif  // ZOMA_FS_CACHE_DIRECTORY_WATCH_H_

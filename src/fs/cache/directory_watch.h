#ifndef ZOMA_FS_CACHE_DIRECTORY_WATCH_H_
#define ZOMA_FS_CACHE_DIRECTORY_WATCH_H_

#include <vector>

namespace zoma {

// Tells which watched directories have changed since it was last asked, by
// whatever program changed them, the tool included: an entry made, removed or
// renamed, the directory's attributes changed, the directory itself moved or
// removed. The listing cache keeps a watch on each listing it keeps, so that a
// directory's status can be trusted from item to item without a query while
// no watch tells of a change (see caching_disk.h). The system's is made by
// newSystemWatch (platform/system_watch.h); tests drive a double of their own
// by hand.
class DirectoryWatch {
 public:
  virtual ~DirectoryWatch() = default;

  // Starts watching the directory path names, following links; the watch's
  // number, or -1 when it cannot be watched. A directory watched already gives
  // the number it has.
  [[nodiscard]] virtual int add(const char* path) = 0;
  // Ends a watch; its events still waiting are reported as for an unknown watch.
  virtual void remove(int watch) = 0;
  // Puts into changed the watches whose directory changed since the last call
  // (a number may come more than once). False when notices were lost, so that
  // every directory may have changed. A change this process made is told by
  // the first call after the changing call returned (inotify queues it within
  // that call): a batch of the tool's own changes relies on it
  // (caching_disk.h). A watch whose notices may come later must not be used.
  [[nodiscard]] virtual bool takeChanges(std::vector<int>& changed) = 0;
};

}  // namespace zoma

#endif  // ZOMA_FS_CACHE_DIRECTORY_WATCH_H_

#ifndef ZOMA_TESTING_MANUAL_WATCH_H_
#define ZOMA_TESTING_MANUAL_WATCH_H_

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fs/cache/directory_watch.h"
#include "fs/disk.h"

namespace zoma::testing {

// A DirectoryWatch that tells only what the test tells it, so that the trust
// a cache puts in watched directories can be tested in-process. As with the
// kernel's, a watch is on a directory, not on a path: add identifies the
// directory by the disk's status query (following links) and gives a
// directory watched already the number it has. Numbers count from 1.
class ManualWatch : public DirectoryWatch {
 public:
  // disk must outlive the watch.
  explicit ManualWatch(Disk& disk) : disk_(disk) {}

  int add(const char* path) override;
  void remove(int watch) override;
  bool takeChanges(std::vector<int>& changed) override;

  // Paths whose directories cannot be watched (as on a network file system).
  void refuse(const std::string& path) { refused_.insert(path); }
  // Tells of a change to the watched directory path names now; false when
  // it names no watched directory.
  bool tell(const std::string& path);
  // Tells of a change to the directory watch watches (also one removed).
  void tell(int watch) { told_.push_back(watch); }
  // The next takeChanges says notices were lost.
  void loseNotices() { lost_ = true; }

  // The paths given to add for the watches still on, in the order added.
  std::vector<std::string> watchedPaths() const;
  int adds() const { return adds_; }
  int removes() const { return removes_; }

 private:
  struct Watched {
    std::pair<DeviceId, FileIndex> id;
    std::string path;
  };

  Disk& disk_;
  std::map<int, Watched> watches_;
  std::set<std::string> refused_;
  std::vector<int> told_;
  bool lost_ = false;
  int next_ = 1;
  int adds_ = 0;
  int removes_ = 0;
};

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_MANUAL_WATCH_H_

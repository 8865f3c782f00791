/*
 * Stands in for a real directory watch: add records a directory by device and inode, tell queues
 * the number of a recorded one, and takeChanges hands over the queue and empties it.
 */
#include "testing/manual_watch.h"

namespace zoma::testing {

int ManualWatch::add(const char* path) {
  ++adds_;
  EntryStatus status = disk_.status(path, true);
  if (status.kind != EntryKind::kDirectory || refused_.count(path) != 0) return -1;
  std::pair<DeviceId, FileIndex> id(status.device, status.inode);
  // A second path to the same directory gets the number given before, and the path stored first
  // stays.
  for (const auto& [number, watched] : watches_) {
    if (watched.id == id) return number;
  }
  watches_[next_] = Watched{id, path};
  return next_++;
}

void ManualWatch::remove(int watch) {
  ++removes_;
  watches_.erase(watch);
}

bool ManualWatch::takeChanges(std::vector<int>& changed) {
  // Queued numbers are handed over even when notices were lost; the loss is reported once.
  changed.insert(changed.end(), told_.begin(), told_.end());
  told_.clear();
  bool lost = lost_;
  lost_ = false;
  return !lost;
}

bool ManualWatch::tell(const std::string& path) {
  EntryStatus status = disk_.status(path.c_str(), true);
  std::pair<DeviceId, FileIndex> id(status.device, status.inode);
  for (const auto& [number, watched] : watches_) {
    if (status.kind == EntryKind::kDirectory && watched.id == id) {
      told_.push_back(number);
      return true;
    }
  }
  return false;
}

std::vector<std::string> ManualWatch::watchedPaths() const {
  std::vector<std::string> paths;
  for (const auto& [number, watched] : watches_) paths.push_back(watched.path);
  return paths;
}

}  // namespace zoma::testing

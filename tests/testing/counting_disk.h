#ifndef ZOMA_TESTING_COUNTING_DISK_H_
#define ZOMA_TESTING_COUNTING_DISK_H_

#include <optional>
#include <string>
#include <vector>

#include "fs/forwarding_disk.h"

namespace zoma::testing {

// Records the listings and status queries that reach the disk below a cache;
// reports the same times for every directory once fixedTimes is set, so that
// the cache learns of a change only from the call that makes it (or from a
// watch).
class CountingDisk : public ForwardingDisk {
 public:
  using ForwardingDisk::ForwardingDisk;
  bool listDirectory(const char* path, EntryVisitor& visitor) override;
  // Searched through the listing above, so that every listing read is counted.
  bool findEntry(const char* directory, const char* name, PathText& found) override;
  EntryStatus status(const char* path, bool followLinks) override;

  int listings() const { return static_cast<int>(listed.size()); }
  int listingsOf(const std::string& path) const;
  int statusesOf(const std::string& path) const;

  std::vector<std::string> listed;
  std::vector<std::string> statused;
  std::optional<FileTime> fixedTimes;
  // Directories numbered by their last name in lower case, as if a directory
  // made again got the inode number of the one removed before.
  bool numbersByName = false;
};

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_COUNTING_DISK_H_

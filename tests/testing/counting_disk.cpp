/*
 * Notes the path of each listing and status query before passing it to the inner disk, and can
 * falsify the times and inode numbers of directories on the way back.
 */
#include "testing/counting_disk.h"

#include <cctype>
#include <functional>

namespace zoma::testing {

bool CountingDisk::listDirectory(const char* path, EntryVisitor& visitor) {
  listed.emplace_back(path);
  return inner().listDirectory(path, visitor);
}

bool CountingDisk::findEntry(const char* directory, const char* name, PathText& found) {
  // The qualified call bypasses the override in ForwardingDisk.
  return Disk::findEntry(directory, name, found);
}

EntryStatus CountingDisk::status(const char* path, bool followLinks) {
  statused.emplace_back(path);
  EntryStatus status = inner().status(path, followLinks);
  if (status.kind != EntryKind::kDirectory) return status;
  if (fixedTimes) status.modified = status.changed = *fixedTimes;
  if (numbersByName) {
    std::string name = path;
    // Without a slash, rfind gives npos, and adding 1 wraps to 0: the whole path is the name.
    name = name.substr(name.rfind('/') + 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Setting the lowest bit keeps the number from being 0.
    status.inode = std::hash<std::string>()(name) | 1;
  }
  return status;
}

int CountingDisk::listingsOf(const std::string& path) const {
  int count = 0;
  for (const std::string& each : listed) count += each == path;
  return count;
}

int CountingDisk::statusesOf(const std::string& path) const {
  int count = 0;
  for (const std::string& each : statused) count += each == path;
  return count;
}

}  // namespace zoma::testing

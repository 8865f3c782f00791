// What a power loss leaves of a MemDisk: the durable bytes and entries, and
// under kNamesMayBeLost any mix of the durable and the current entries.
#include <set>

#include "testing/mem_disk.h"

namespace zoma::testing {
namespace {

constexpr FileIndex kRootInode = 1;

}  // namespace

std::unique_ptr<MemDisk> MemDisk::crashImage(CrashModel model, std::uint64_t seed) const {
  std::mt19937_64 random(seed);
  auto image = std::make_unique<MemDisk>(traits_, drive_);
  image->inodes_.clear();
  image->nextInode_ = nextInode_;
  image->clock_ = clock_;
  // Only what a name on the device reaches from "/" is copied. A directory is
  // reached by one name at most (directories are neither renamed nor linked);
  // should a second entry name it all the same, the image drops that entry
  // rather than give the directory two parents.
  std::set<FileIndex> reached = {kRootInode};
  std::vector<FileIndex> pending = {kRootInode};
  while (!pending.empty()) {
    FileIndex at = pending.back();
    pending.pop_back();
    const Inode& inode = inodes_.at(at);
    Inode& copy = image->inodes_[at];
    copy = inode;
    copy.bytes = inode.durableBytes;
    if (inode.directory) {
      std::vector<Entry> kept = model == CrashModel::kNamesKept ? inode.entries : entriesAfterCrash(inode, random);
      copy.entries.clear();
      for (const Entry& entry : kept) {
        bool first = reached.insert(entry.inode).second;
        if (first) pending.push_back(entry.inode);
        if (first || !isDirectory(entry.inode)) copy.entries.push_back(entry);
      }
    }
    copy.durableEntries = copy.entries;
  }
  return image;
}

// The entries of directory on the device: each that differs between the
// durable and the current entries takes one of its two states at random.
std::vector<MemDisk::Entry> MemDisk::entriesAfterCrash(const Inode& directory, std::mt19937_64& random) const {
  auto keepsCurrent = [&random] { return (random() & 1) != 0; };
  std::vector<Entry> out = directory.durableEntries;
  for (const Entry& current : directory.entries) {
    auto durable = entryNamed(out, current.name);
    if (durable != out.end() && durable->inode == current.inode && durable->name == current.name) continue;
    if (!keepsCurrent()) continue;
    if (durable != out.end()) {
      *durable = current;
    } else {
      out.push_back(current);
    }
  }
  for (const Entry& durable : directory.durableEntries) {
    auto current = entryNamed(directory.entries, durable.name);
    if (current == directory.entries.end() && keepsCurrent()) out.erase(entryNamed(out, durable.name));
  }
  return out;
}

}  // namespace zoma::testing

#ifndef ZOMA_FS_CACHE_LISTING_CACHE_H_
#define ZOMA_FS_CACHE_LISTING_CACHE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fs/disk.h"

namespace zoma {

class DirectoryWatch;

// Every name of a directory, NUL-terminated, in listing order; and their
// offsets ordered by name with letters folded, names that fold alike in listing
// order, so that the first of them is the one a listing yields first.
struct DirectoryListing {
  std::string names;
  std::vector<std::uint32_t> byFoldedName;

  // Orders the offsets once names holds the whole listing; false when the
  // names lie beyond the offsets' reach.
  [[nodiscard]] bool index();
  // Puts into found the first name that folds like name; false when none does.
  [[nodiscard]] bool find(const char* name, PathText& found) const;
  // Gives visitor every name in listing order, until it asks to stop.
  void visit(EntryVisitor& visitor) const;
};

// A directory by its identity, which every spelling of its path shares.
struct DirectoryId {
  DeviceId device;
  FileIndex inode;
  bool operator==(const DirectoryId&) const = default;
};

// A directory whose identity and times the disk tells: the only kind whose
// status and listing are kept.
bool isTrackableDirectory(const EntryStatus& status);

// The listings kept, by device and inode, within a byte budget, the least
// recently used making way first.
//
// What it keeps of each directory: the times of its status from the query that
// precedes every use; and, from the second search without a change in between,
// the whole listing. A directory searched once and then changed (as by every
// tune save) is searched up to the match by the disk below, as without the
// cache. A listing serves only while the directory's modification and change
// times are those read before the listing was read. The listing of a directory
// changed less than settleTime ago (2 s where the times carry no fraction of a
// second, as on FAT and exFAT) is kept only under a watch begun before it was
// read, because a later change within the same tick of the file system's
// clock could leave its times unchanged, and only the watch tells of it.
//
// With a DirectoryWatch, a kept listing may carry the watch on its directory,
// which ends when the listing goes; dropChangedListings drops those the watch
// tells changed. A listing may be marked as vouching for a status trusted from
// item to item: when such a listing goes, vouchedDropped tells so once.
class ListingCache {
 public:
  // A directory as found from its status.
  struct Lookup {
    std::shared_ptr<const DirectoryListing> listing;  // the kept listing, when still valid
    bool keepable = false;  // a listing read now is to be kept
    // It is to be kept only under a watch begun before it is read: the
    // directory changed within settleTime, so that a later change might
    // leave its times as they are.
    bool needsWatch = false;
  };

  ListingCache(std::size_t byteLimit, std::chrono::nanoseconds settleTime);
  ~ListingCache();
  ListingCache(const ListingCache&) = delete;
  ListingCache& operator=(const ListingCache&) = delete;

  // Ends the watches of dropped listings with watch (which must outlive this cache).
  void watchWith(DirectoryWatch* watch) { watch_ = watch; }

  // What is kept of the trackable directory whose status is status, read at
  // now or later; records it as seen.
  Lookup look(const EntryStatus& status, std::chrono::nanoseconds now);
  // The kept listing of the directory whose status is status, while still
  // valid; null otherwise. Unlike look, it counts as no search and changes
  // nothing of what is kept.
  const DirectoryListing* kept(const EntryStatus& status) const;
  // Records the directory as seen with its times, and its listing unless null,
  // with watch (-1 for none; ended when the listing is not kept).
  void remember(const EntryStatus& status, std::shared_ptr<const DirectoryListing> listing, int watch);
  void drop(const DirectoryId& id);

  // True while some kept listing is watched.
  bool watchesAny() const { return !byWatch_.empty(); }
  // True when watch is the number of a kept listing's watch.
  bool watchInUse(int watch) const { return byWatch_.count(watch) != 0; }
  // Drops every kept listing whose directory the watch tells changed; false
  // when anything changed or may have. REQUIRES: a watch.
  [[nodiscard]] bool dropChangedListings();
  // Drops every kept listing without a watch.
  void dropUnwatched();
  // True when id's listing is kept under a watch.
  bool isWatched(const DirectoryId& id) const;
  // Marks id's kept listing as vouching, or no longer, for a trusted status.
  void setVouching(const DirectoryId& id, bool vouching);
  // True, once, when a vouching listing was dropped since the last call.
  [[nodiscard]] bool vouchedDropped();

  // Bytes the kept listings take, by the estimate that byteLimit bounds.
  std::size_t keptBytes() const { return bytes_; }

 private:
  struct IdHash {
    std::size_t operator()(const DirectoryId& id) const;
  };
  // A directory seen with these times; its listing once it was searched twice.
  struct Kept {
    DirectoryId id;
    FileTime modified;
    FileTime changed;
    std::shared_ptr<const DirectoryListing> listing;  // null until kept
    std::size_t bytes;
    bool oversized;  // the listing would not fit byteLimit
    int watch;       // the watch on the directory, or -1
    bool vouching;   // a status trusted from item to item rests on it
  };

  void unwatch(int watch);

  std::size_t byteLimit_;
  std::chrono::nanoseconds settleTime_;
  std::list<Kept> recent_;  // most recently used first
  std::unordered_map<DirectoryId, std::list<Kept>::iterator, IdHash> byId_;
  std::size_t bytes_ = 0;
  DirectoryWatch* watch_ = nullptr;
  std::unordered_map<int, DirectoryId> byWatch_;
  std::vector<int> changes_;  // reused by dropChangedListings
  bool vouchedDropped_ = false;
};

}  // namespace zoma

#endif  // ZOMA_FS_CACHE_LISTING_CACHE_H_

#ifndef ZOMA_FS_CACHE_CACHING_DISK_H_
#define ZOMA_FS_CACHE_CACHING_DISK_H_

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fs/disk.h"
#include "fs/forwarding_disk.h"

namespace zoma {

class DirectoryWatch;

// A Disk that keeps directory listings between lookups, so that finding a name
// in any letter case mostly costs one status query of the directory instead of
// reading its listing. Every answer is the one the wrapped disk gives: the same
// entry where several names differ only in letter case (the first in listing
// order), the same listing in the same order.
//
// What it keeps, by device and inode: the times of each directory searched,
// from the status query that precedes every use; and, from the second search
// without a change in between, the whole listing. A directory searched once
// and then changed (as by every tune save) is searched up to the match by the
// wrapped disk, as without the cache. At most byteLimit bytes: the least
// recently used go first.
//
// The tool's own changes: every changing call drops what is kept of the
// directories it changes, and of a directory it removes or makes, found by a
// status query after the call, so that every spelling of a path ("..", ".", an
// absolute path, a path through a link) reaches them.
//
// Within an item (from one beginItem to the next), the status of a directory
// is read once, by the path the lookup names, and trusted for the rest of the
// item until the tool changes that directory; every rename and removal ends
// the trust in all of them (but those of a file the tool itself created, and
// the removal of a file), since a path may lead through what it moved. A
// change from outside is therefore seen from the next item on, not within the
// item that reads the directory. Until beginItem is first called, every lookup
// reads the status afresh.
//
// With a DirectoryWatch, each kept listing is watched, from before it is read:
// a change the watch tells of drops it at the start of the next item. The
// status of such a directory stays trusted from item to item, without a query,
// while no watched directory changed, when its path leads from ".." through
// watched directories alone, by their own names (no link): every change that
// could make the path lead elsewhere or change the listing is then a change in
// a watched directory.
//
// Changes from outside: a kept listing serves only while its directory's
// modification and change times are those read before the listing was read,
// and nothing is kept of a directory changed less than settleTime ago (2 s where
// the times carry no fraction of a second, as on FAT), because a later change
// within the same tick of the file system's clock could leave them unchanged.
// Unseen are changes that leave a directory's times as they were: with the
// clock set back, on a file system whose times are coarser than that, or where
// directory times lag behind changes made elsewhere (network file systems).
class CachingDisk : public ForwardingDisk {
 public:
  // The directories above the composers' of a collection of 60,000 tunes take
  // some 68 KiB; all of its listings would take 2 MB, more than the tool's
  // whole memory otherwise.
  static constexpr std::size_t kDefaultByteLimit = 128 * 1024;
  // Longer than a tick of the clocks that stamp directory times: the kernel's
  // coarse clock (1 to 10 ms), exFAT's 10 ms.
  static constexpr std::chrono::nanoseconds kDefaultSettleTime = std::chrono::milliseconds(20);

  // The time since the epoch on the clock that file systems stamp changes with.
  using Clock = std::chrono::nanoseconds (*)();
  static std::chrono::nanoseconds systemClock();

  // inner must outlive this disk.
  explicit CachingDisk(Disk& inner, std::size_t byteLimit = kDefaultByteLimit,
                       std::chrono::nanoseconds settleTime = kDefaultSettleTime, Clock clock = systemClock);
  ~CachingDisk() override;

  bool listDirectory(const char* path, EntryVisitor& visitor) override;
  bool findEntry(const char* directory, const char* name, PathText& found) override;
  // Every other reading call, and openToAppend (which changes a file, not its
  // directory), passes on unchanged.
  std::unique_ptr<OutputFile> createFile(const char* path, mode_t mode, bool exclusive, FsError& error) override;
  FsError makeDirectory(const char* path) override;
  FsError removeDirectory(const char* path) override;
  FsError removeFile(const char* path) override;
  FsError rename(const char* from, const char* to) override;
  FsError renameNoReplace(const char* from, const char* to) override;
  FsError link(const char* from, const char* to) override;

  // Watches kept listings with watch (which must outlive this disk), from now on.
  void watchWith(DirectoryWatch* watch) { watch_ = watch; }

  // A new item of the script begins: statuses read before are read again,
  // but those that watches vouch for.
  void beginItem();

  // Bytes the kept listings take, by the estimate that byteLimit bounds.
  std::size_t keptBytes() const { return bytes_; }

 private:
  struct Listing;
  struct DirectoryId {
    dev_t device;
    ino_t inode;
    bool operator==(const DirectoryId&) const = default;
  };
  struct IdHash {
    std::size_t operator()(const DirectoryId& id) const;
  };
  // A directory seen with these times; its listing once it was searched twice.
  struct Kept {
    DirectoryId id;
    timespec modified;
    timespec changed;
    std::shared_ptr<const Listing> listing;  // null until kept
    std::size_t bytes;
    bool oversized;  // the listing would not fit byteLimit
    int watch;       // the watch on the directory, or -1
    bool vouched;    // its status is trusted from item to item
  };
  // A directory as found by the status query that precedes every use.
  struct Lookup {
    std::shared_ptr<const Listing> listing;  // the kept listing, when still valid
    EntryStatus status;
    bool keepable = false;  // a listing read now is to be kept
  };

  // A directory's status as read within the current item.
  struct Seen {
    std::string path;
    EntryStatus status;
    bool current;  // not changed by the tool since it was read
  };
  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>()(path); }
  };
  // Statuses trusted within an item; beyond this many, the others are read each time.
  static constexpr std::size_t kSeenLimit = 32;

  Seen* findSeen(const char* path);
  // The status of path, following links: the one read within this item while
  // it is current, otherwise read now.
  EntryStatus statusOf(const char* path);
  // Ends the trust in every status read: a directory may have moved.
  void forgetSeen();
  // Drops every kept listing whose directory the watch tells changed; false
  // when anything changed or may have.
  bool takeWatchedChanges();
  // Keeps, of the statuses read in the item that ends, those the watches vouch for.
  void keepVouchedSeen();
  // The kept directory that seen names, when its status may be trusted from item to item.
  Kept* vouchedFor(const Seen& seen);
  // Starts watching the directory path, whose status was read as status,
  // before its listing is read; -1 when it is not watched.
  int watchBeforeReading(const char* path);
  void unwatch(int watch);
  Lookup look(const char* path);
  // Puts into listing the names of directory path: the kept ones while valid,
  // otherwise read now when they may be kept (null when path cannot be listed).
  // False when they may not: the wrapped disk answers then.
  bool cachedListing(const char* path, std::shared_ptr<const Listing>& listing);
  // Records the directory as seen with its times, and its listing unless null;
  // the least recently used records make way.
  void remember(const EntryStatus& status, std::shared_ptr<const Listing> listing, int watch = -1);
  void drop(const DirectoryId& id);
  // Drops the listing of the directory that holds path, once path has changed.
  void forgetParentOf(const char* path);
  // The same for both ends of a rename.
  void forgetParentsOf(const char* from, const char* to);
  // The identity of the directory that holds path, from the status read
  // within this item where there is one (which is then no longer current).
  bool parentId(const char* path, DirectoryId& id);
  // The identity of the directory path names; false when it names none. A
  // change in a directory that a link leads to is a change in that directory;
  // a link removed is no directory removed.
  bool directoryId(const char* path, bool followLinks, DirectoryId& id);
  // Ends the trust in every status read, unless from is the file the tool
  // created last: no path leads through that.
  void forgetSeenUnlessMade(const char* from);

  std::size_t byteLimit_;
  std::chrono::nanoseconds settleTime_;
  Clock clock_;
  std::list<Kept> recent_;  // most recently used first
  std::unordered_map<DirectoryId, std::list<Kept>::iterator, IdHash> byId_;
  std::size_t bytes_ = 0;
  std::vector<Seen> seen_;  // the first seenCount_ are this item's; the rest keep their memory
  std::size_t seenCount_ = 0;
  // Statuses trusted from item to item, by path, while vouchedSpoiled_ is false.
  std::unordered_map<std::string, Seen, PathHash, std::equal_to<>> vouched_;
  bool vouchedSpoiled_ = false;
  bool trusting_ = false;
  DirectoryWatch* watch_ = nullptr;
  std::unordered_map<int, DirectoryId> byWatch_;
  std::vector<int> changes_;  // reused by takeWatchedChanges
  std::string lastMade_;      // the file last created exclusively, until renamed
};

}  // namespace zoma

#endif  // ZOMA_FS_CACHE_CACHING_DISK_H_

#ifndef ZOMA_FS_CACHE_CACHING_DISK_H_
#define ZOMA_FS_CACHE_CACHING_DISK_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "fs/cache/listing_cache.h"
#include "fs/cache/status_memo.h"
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
// It composes three parts: the listings kept, by device and inode, within a
// byte budget (ListingCache: what is kept and when a change from outside is
// seen by the directory's times); the statuses read once per item (StatusMemo);
// and, with a DirectoryWatch, the trust in statuses from item to item.
//
// The tool's own changes: every changing call drops what is kept of the
// directories it changes, and of a directory it removes or makes, found by a
// status query after the call, so that every spelling of a path ("..", ".", an
// absolute path, a path through a link) reaches them. Every rename and removal
// ends the trust in the statuses read (but those of a file the tool itself
// created, and the removal of a file), since a path may lead through what it
// moved.
//
// A batch of the tool's own changes (beginOwnChanges, as a group commit makes
// them) is passed on without any of that where kept listings are watched: the
// watch tells of every change the tool makes, so that at the batch's end, or
// at a read before it, the listings it tells changed are dropped with every
// listing not watched, and the trust in every status read ends. A batch of
// thousands of changes thus costs one read of the notices, not a status query
// of each changed directory.
//
// With a DirectoryWatch, each kept listing is watched, from before it is read:
// a change the watch tells of drops it at the start of the next item. So a
// directory changed a moment ago (as every commit of a held group changes
// its directories, and FAT and exFAT stamp times in whole seconds) is kept
// too, where the times alone would not tell a change within the same tick;
// without a watch it is searched up to the match until it has settled. The
// status of such a directory stays trusted from item to item, without a query,
// while no watched directory changed, when its path leads from ".." through
// watched directories alone, by their own names (no link): every change that
// could make the path lead elsewhere or change the listing is then a change in
// a watched directory.
//
// Unseen are changes from outside that leave a directory's times as they were,
// where no watch tells of them: with the clock set back, on a file system whose
// times are coarser than the settle time, or where directory times lag behind
// changes made elsewhere (network file systems, which are not watched either).
class CachingDisk : public ForwardingDisk {
 public:
  // The directories above the composers' of a collection of 60,000 tunes take
  // some 68 KiB; all of its listings would take 2 MB. A run that holds its
  // changes in memory leaves every composer's directory it searches unchanged
  // on the disk until the commit, so it keeps those listings too: within
  // 128 KiB they pushed out the large directories above them, which were then
  // read again some twenty times a run. 1 MiB holds both; the group in flight
  // may hold 16 MiB.
  static constexpr std::size_t kDefaultByteLimit = 1024 * 1024;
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

  [[nodiscard]] bool listDirectory(const char* path, EntryVisitor& visitor) override;
  [[nodiscard]] bool findEntry(const char* directory, const char* name, PathText& found) override;
  // From what this item already read, where that answers it: a directory's
  // status (following links) while trusted, and nothing at a path whose
  // directory's kept listing, valid by its trusted status, lacks the name in
  // every letter case (a name of printable ASCII, which every file system
  // compares so). Otherwise the wrapped disk answers.
  EntryStatus status(const char* path, bool followLinks) override;
  // Every other reading call, and openToAppend (which changes a file, not its
  // directory), passes on unchanged.
  [[nodiscard]] std::unique_ptr<OutputFile> createFile(const char* path, Permissions mode, bool exclusive, FsStatus& error) override;
  FsStatus makeDirectory(const char* path) override;
  FsStatus removeDirectory(const char* path) override;
  FsStatus removeFile(const char* path) override;
  FsStatus rename(const char* from, const char* to) override;
  FsStatus renameNoReplace(const char* from, const char* to) override;
  FsStatus link(const char* from, const char* to) override;

  // Without a watch, a batch is passed on as its calls one by one are.
  void beginOwnChanges() override;
  void endOwnChanges() override;

  // Watches kept listings with watch (which must outlive this disk), from now on.
  void watchWith(DirectoryWatch* watch);

  // A new item of the script begins: statuses read before are read again,
  // but those that watches vouch for.
  void beginItem();

  // Bytes the kept listings take, by the estimate that byteLimit bounds.
  std::size_t keptBytes() const { return listings_.keptBytes(); }

 private:
  // Puts into listing the names of directory path: the kept ones while valid,
  // otherwise read now when they may be kept (null when path cannot be listed).
  // False when they may not: the wrapped disk answers then.
  // seen, unless null, gets the status of path read for it.
  bool cachedListing(const char* path, std::shared_ptr<const DirectoryListing>& listing, EntryStatus* seen = nullptr);
  // The wrapped disk's search of name in directory, whose status is status;
  // within an item, each name is searched for once in each directory (in any
  // letter case) until the tool changes anything.
  [[nodiscard]] bool searchOnce(const char* directory, const EntryStatus& status, const char* name, PathText& found);
  // Reads and keeps the listing of path, whose status was read as status;
  // where needsWatch, only under a watch (false when none can be begun).
  [[nodiscard]] bool readListing(const char* path, const EntryStatus& status, bool needsWatch,
                                 std::shared_ptr<const DirectoryListing>& listing);
  // True when the kept listing of path's directory shows that nothing is at path.
  bool knownAbsent(const char* path);
  // Starts watching the directory path before its listing is read; -1 when it is not watched.
  [[nodiscard]] int watchBeforeReading(const char* path);
  void unwatch(int watch);
  // True when the status seen may be trusted from item to item.
  bool vouchedFor(const StatusMemo::Seen& seen);
  // Ends the trust in every status read: a directory may have moved.
  void forgetSeen();
  // Drops the listing of the directory that holds path, once path has changed.
  void forgetParentOf(const char* path);
  // The same for both ends of a rename.
  void forgetParentsOf(const char* from, const char* to);
  // The identity of the directory that holds path, from the status read
  // within this item where there is one (which is then no longer current).
  [[nodiscard]] bool parentId(const char* path, DirectoryId& id);
  // The identity of the directory path names; false when it names none. A
  // change in a directory that a link leads to is a change in that directory;
  // a link removed is no directory removed.
  [[nodiscard]] bool directoryId(const char* path, bool followLinks, DirectoryId& id);
  // Ends the trust in every status read, unless from is the file the tool
  // created last: no path leads through that.
  void forgetSeenUnlessMade(const char* from);
  // True when a changing call is one of a batch, passed on as it is.
  bool inBatch();
  // Brings what is kept up to the batch's changes made so far.
  void catchUp();

  // A search of a directory whose listing is not kept, answered by the
  // wrapped disk within this item: on FAT and exFAT every change leaves its
  // directory unkept for two seconds, and a change of a held group asks how a
  // name is stored right after the lookup that found it.
  struct Search {
    DirectoryId directory;
    std::string name;  // ASCII letters folded, as the search compares them
    bool found;
    std::string match;
  };
  static constexpr std::size_t kSearchLimit = 16;

  Clock clock_;
  ListingCache listings_;
  StatusMemo statuses_;
  DirectoryWatch* watch_ = nullptr;
  std::string lastMade_;  // the file last created exclusively, until renamed
  bool batching_ = false;  // within a batch of own changes, under a watch
  bool behind_ = false;    // changes of the batch not caught up with yet
  bool inItem_ = false;    // beginItem was called: what an item reads may be trusted within it
  std::vector<Search> searches_;  // this item's, since the tool last changed anything
};

}  // namespace zoma

#endif  // ZOMA_FS_CACHE_CACHING_DISK_H_

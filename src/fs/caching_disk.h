#ifndef ZOMA_FS_CACHING_DISK_H_
#define ZOMA_FS_CACHING_DISK_H_

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>

#include "fs/disk.h"

namespace zoma {

// A Disk that keeps the listings of the directories searched through it, so
// that finding a name in any letter case costs one status query of the
// directory instead of reading its listing. Every answer is the one the wrapped
// disk gives at that moment: the same entry when several names differ only in
// letter case (the first in listing order), the same listing in the same order.
//
// Coherence with the tool's own changes: each changing call drops the kept
// listings of the directories it changes, found by device and inode after the
// call, so that every spelling of a directory's path ("..", ".", a path a link
// led to) reaches the same listing; a directory removed takes its listing along.
//
// Coherence with changes from outside: a kept listing serves only while its
// directory's modification and change times are those read just before the
// listing was read. A listing is not kept while the directory's last change is
// younger than settleTime (2 s where the times carry no fraction of a second,
// as on FAT): a change within the same tick of the file system's clock would
// leave the times as they are. What this cannot see: a change from outside
// that leaves a directory's times as they were (a clock set back, a file
// system whose times are coarser than settleTime), and a change made between
// the status query and the listing of a directory the tool itself has just
// changed... see the README's performance section.
//
// Memory stays below byteLimit: the least recently used listings go first.
class CachingDisk : public Disk {
 public:
  static constexpr std::size_t kDefaultByteLimit = 128 * 1024;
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
  bool isListable(const char* path) override { return inner_.isListable(path); }
  EntryStatus status(const char* path, bool followLinks) override { return inner_.status(path, followLinks); }
  bool followLink(const char* path, PathText& out) override { return inner_.followLink(path, out); }
  std::unique_ptr<InputFile> openInput(const char* path, FsError& error) override {
    return inner_.openInput(path, error);
  }

  std::unique_ptr<OutputFile> createFile(const char* path, mode_t mode, bool exclusive, FsError& error) override;
  // Changes a file, not its directory.
  std::unique_ptr<OutputFile> openToAppend(const char* path, off_t keep, FsError& error) override {
    return inner_.openToAppend(path, keep, error);
  }
  FsError makeDirectory(const char* path) override;
  FsError removeDirectory(const char* path) override;
  FsError removeFile(const char* path) override;
  FsError rename(const char* from, const char* to) override;
  FsError renameNoReplace(const char* from, const char* to) override;
  FsError link(const char* from, const char* to) override;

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
  };
  // A directory as found by the status query that precedes every use.
  struct Lookup {
    std::shared_ptr<const Listing> listing;  // the kept listing, when still valid
    EntryStatus status;
    bool keepable = false;  // a listing read now is to be kept
  };

  Lookup look(const char* path);
  // Puts into listing the names of directory path: the kept ones while valid,
  // otherwise read now when they may be kept (null when path cannot be listed).
  // False when they may not: the wrapped disk answers then.
  bool cachedListing(const char* path, std::shared_ptr<const Listing>& listing);
  // Records the directory as seen with its times, and its listing unless null;
  // the least recently used records make way.
  void remember(const EntryStatus& status, std::shared_ptr<const Listing> listing);
  void drop(const DirectoryId& id);
  // Drops the listing of the directory that holds path, once path has changed.
  void forgetParentOf(const char* path);
  // The same for both ends of a rename.
  void forgetParentsOf(const char* from, const char* to);
  // The identity of the directory path names; false when it names none. A
  // change in a directory that a link leads to is a change in that directory;
  // a link removed is no directory removed.
  bool directoryId(const char* path, bool followLinks, DirectoryId& id);

  Disk& inner_;
  std::size_t byteLimit_;
  std::chrono::nanoseconds settleTime_;
  Clock clock_;
  std::list<Kept> recent_;  // most recently used first
  std::unordered_map<DirectoryId, std::list<Kept>::iterator, IdHash> byId_;
  std::size_t bytes_ = 0;
};

}  // namespace zoma

#endif  // ZOMA_FS_CACHING_DISK_H_

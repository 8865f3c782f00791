#include "fs/cache/caching_disk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/path/ascii.h"
#include "fs/cache/directory_watch.h"
#include "fs/path/path_text.h"

namespace zoma {

// Every name of a directory, NUL-terminated, in listing order; and their
// offsets ordered by name with letters folded, names that fold alike in listing
// order, so that the first of them is the one a listing yields first.
struct CachingDisk::Listing {
  std::string names;
  std::vector<std::uint32_t> byFoldedName;
};

namespace {

using Nanoseconds = std::chrono::nanoseconds;

// FAT keeps modification times in steps of two seconds.
constexpr Nanoseconds kWholeSecondGrain = std::chrono::seconds(2);
// What a directory seen costs (its list and hash nodes, its hash bucket, the
// allocator's headers), and what its kept listing adds besides names and
// offsets (the shared listing with its control block, two more headers), as
// measured with libstdc++ and glibc on x86-64.
constexpr std::size_t kBytesPerSighting = 176;
constexpr std::size_t kBytesPerListing = 112;

int compareFolded(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int x = static_cast<unsigned char>(foldAsciiCase(*a)), y = static_cast<unsigned char>(foldAsciiCase(*b));
    if (x != y || x == 0) return x - y;
  }
}

Nanoseconds sinceEpoch(const timespec& t) { return std::chrono::seconds(t.tv_sec) + Nanoseconds(t.tv_nsec); }

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A directory whose identity and times the wrapped disk tells.
bool isTrackable(const EntryStatus& status) {
  return status.kind == EntryKind::kDirectory && status.inode != 0 &&
         (status.changed.tv_sec != 0 || status.changed.tv_nsec != 0);
}

// True when a change made from now on must give the directory other times: its
// last change is older than the file system's clock tick, taken as settleTime
// (two seconds where the times carry no fraction of a second). now is read
// before the status query, so a change between the two counts as recent.
bool hasSettled(const EntryStatus& status, Nanoseconds now, Nanoseconds settleTime) {
  Nanoseconds grain = status.modified.tv_nsec == 0 && status.changed.tv_nsec == 0
                          ? std::max(settleTime, kWholeSecondGrain)
                          : settleTime;
  return std::max(sinceEpoch(status.modified), sinceEpoch(status.changed)) + grain <= now;
}

class NameReader : public EntryVisitor {
 public:
  explicit NameReader(std::string& names) : names_(names) {}
  bool visit(const char* name) override {
    names_.append(name, std::strlen(name) + 1);
    return true;
  }

 private:
  std::string& names_;
};

// The directory that holds path: "." for a plain name, "/" for a name in the
// root. False when it does not fit.
bool parentOf(const char* path, PathText& parent) {
  std::size_t length = std::strlen(path);
  while (length > 1 && path[length - 1] == '/') --length;  // "a/b/" is b in a
  std::size_t slash = length;
  while (slash > 0 && path[slash - 1] != '/') --slash;
  parent.clear();
  if (slash == 0) return parent.append(".");
  if (slash == 1) return parent.append("/");
  if (slash - 1 >= PathText::kCapacity) return false;
  std::memcpy(parent.buffer(), path, slash - 1);
  parent.buffer()[slash - 1] = '\0';
  return true;
}

}  // namespace

std::size_t CachingDisk::IdHash::operator()(const DirectoryId& id) const {
  return std::hash<ino_t>()(id.inode) * 31 + std::hash<dev_t>()(id.device);
}

std::chrono::nanoseconds CachingDisk::systemClock() {
  return std::chrono::duration_cast<Nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
}

CachingDisk::CachingDisk(Disk& inner, std::size_t byteLimit, std::chrono::nanoseconds settleTime, Clock clock)
    : ForwardingDisk(inner), byteLimit_(byteLimit), settleTime_(settleTime), clock_(clock) {}

CachingDisk::~CachingDisk() = default;

CachingDisk::Seen* CachingDisk::findSeen(const char* path) {
  for (std::size_t i = 0; i < seenCount_; ++i) {
    if (seen_[i].path == path) return &seen_[i];
  }
  if (vouched_.empty()) return nullptr;
  auto found = vouched_.find(std::string_view(path));
  return found != vouched_.end() ? &found->second : nullptr;
}

EntryStatus CachingDisk::statusOf(const char* path) {
  Seen* seen = trusting_ ? findSeen(path) : nullptr;
  if (seen != nullptr && seen->current) return seen->status;
  EntryStatus status = inner_.status(path, true);
  if (!trusting_ || !isTrackable(status)) return status;
  if (seen == nullptr) {
    if (seenCount_ == kSeenLimit) return status;
    if (seenCount_ == seen_.size()) seen_.emplace_back();
    seen = &seen_[seenCount_++];
    seen->path.assign(path);
  }
  seen->status = status;
  seen->current = true;
  return status;
}

CachingDisk::Lookup CachingDisk::look(const char* path) {
  Lookup out;
  Nanoseconds now = clock_();
  out.status = statusOf(path);
  if (!isTrackable(out.status)) return out;
  DirectoryId id{out.status.device, out.status.inode};
  auto found = byId_.find(id);
  if (found != byId_.end()) {
    Kept& kept = *found->second;
    if (sameTime(kept.modified, out.status.modified) && sameTime(kept.changed, out.status.changed)) {
      recent_.splice(recent_.begin(), recent_, found->second);
      out.listing = kept.listing;
      // Seen before without a change since (and settled then): worth reading whole now.
      out.keepable = !out.listing && !kept.oversized;
      return out;
    }
    drop(id);
  }
  // A directory searched once and then changed (where every tune save goes) is
  // cheaper to search up to the match than to read whole: only the second
  // search without a change in between reads and keeps the listing.
  if (hasSettled(out.status, now, settleTime_)) remember(out.status, nullptr);
  return out;
}

bool CachingDisk::cachedListing(const char* path, std::shared_ptr<const Listing>& listing) {
  Lookup directory = look(path);
  listing = directory.listing;
  if (listing) return true;
  if (!directory.keepable) return false;
  // The status came first: a change while the listing is read makes it stale at once.
  int watch = watchBeforeReading(path);
  auto read = std::make_shared<Listing>();
  NameReader reader(read->names);
  if (!inner_.listDirectory(path, reader) || read->names.size() > UINT32_MAX) {
    unwatch(watch);
    return read->names.size() <= UINT32_MAX;  // beyond the offsets' reach: not kept
  }
  read->names.shrink_to_fit();
  const char* names = read->names.data();
  for (std::size_t at = 0; at < read->names.size(); at += std::strlen(names + at) + 1)
    read->byFoldedName.push_back(static_cast<std::uint32_t>(at));
  std::sort(read->byFoldedName.begin(), read->byFoldedName.end(), [names](std::uint32_t a, std::uint32_t b) {
    int order = compareFolded(names + a, names + b);
    return order < 0 || (order == 0 && a < b);
  });
  listing = read;
  // The watch is on whatever the path named when it began: the directory whose
  // status came first, unless it changed or moved in between.
  if (watch >= 0) {
    EntryStatus now = inner_.status(path, true);
    if (now.device != directory.status.device || now.inode != directory.status.inode ||
        !sameTime(now.modified, directory.status.modified) || !sameTime(now.changed, directory.status.changed)) {
      unwatch(watch);
      watch = -1;
    }
  }
  remember(directory.status, std::move(read), watch);
  return true;
}

int CachingDisk::watchBeforeReading(const char* path) {
  if (watch_ == nullptr) return -1;
  int watch = watch_->add(path);
  // A number already in use is the watch of another kept directory (one that
  // moved here meanwhile): it stays that directory's.
  return watch >= 0 && byWatch_.count(watch) == 0 ? watch : -1;
}

void CachingDisk::unwatch(int watch) {
  if (watch >= 0) watch_->remove(watch);
}

void CachingDisk::beginItem() {
  trusting_ = true;
  bool unchanged = !byWatch_.empty() && takeWatchedChanges() && !vouchedSpoiled_;
  vouchedSpoiled_ = false;
  if (unchanged) keepVouchedSeen();
  else forgetSeen();
  seenCount_ = 0;
}

bool CachingDisk::takeWatchedChanges() {
  changes_.clear();
  if (!watch_->takeChanges(changes_)) {
    while (!byWatch_.empty()) drop(byWatch_.begin()->second);
    return false;
  }
  for (int changed : changes_) {
    auto found = byWatch_.find(changed);
    if (found != byWatch_.end()) drop(found->second);
  }
  return changes_.empty();
}

void CachingDisk::forgetSeen() {
  seenCount_ = 0;
  for (const auto& [path, seen] : vouched_) {
    auto kept = byId_.find(DirectoryId{seen.status.device, seen.status.inode});
    if (kept != byId_.end()) kept->second->vouched = false;
  }
  vouched_.clear();
}

void CachingDisk::keepVouchedSeen() {
  for (std::size_t i = 0; i < seenCount_; ++i) {
    Kept* kept = vouchedFor(seen_[i]);
    if (kept == nullptr) continue;
    kept->vouched = true;
    vouched_.emplace(seen_[i].path, seen_[i]);
  }
}

// A directory kept under a watch, named from ".." through such directories by
// their own names. Parents come before their children among the statuses
// read, since a lookup goes down from "..".
CachingDisk::Kept* CachingDisk::vouchedFor(const Seen& seen) {
  if (!seen.current) return nullptr;
  auto found = byId_.find(DirectoryId{seen.status.device, seen.status.inode});
  if (found == byId_.end() || found->second->watch < 0) return nullptr;
  Kept* kept = &*found->second;
  const std::string& path = seen.path;
  if (path == "..") return kept;
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return nullptr;
  std::string_view name(path.data() + slash + 1, path.size() - slash - 1);
  if (name == "." || name == ".." || vouched_.count(std::string_view(path.data(), slash)) == 0) return nullptr;
  // Through a link, the path could lead elsewhere without a change in a watched directory.
  return inner_.status(path.c_str(), false).kind == EntryKind::kDirectory ? kept : nullptr;
}

void CachingDisk::remember(const EntryStatus& status, std::shared_ptr<const Listing> listing, int watch) {
  std::size_t bytes = kBytesPerSighting;
  bool oversized = false;
  if (listing) {
    std::size_t listingBytes =
        kBytesPerListing + listing->names.capacity() + listing->byFoldedName.capacity() * sizeof(std::uint32_t);
    // Too large to keep: searched up to the match from now on.
    oversized = bytes + listingBytes > byteLimit_;
    if (oversized) listing.reset();
    else bytes += listingBytes;
  }
  if (!listing) {
    unwatch(watch);
    watch = -1;
  }
  DirectoryId id{status.device, status.inode};
  drop(id);
  recent_.push_front(Kept{id, status.modified, status.changed, std::move(listing), bytes, oversized, watch, false});
  byId_[id] = recent_.begin();
  if (watch >= 0) byWatch_[watch] = id;
  bytes_ += bytes;
  while (bytes_ > byteLimit_) drop(recent_.back().id);
}

void CachingDisk::drop(const DirectoryId& id) {
  auto found = byId_.find(id);
  if (found == byId_.end()) return;
  bytes_ -= found->second->bytes;
  if (found->second->watch >= 0) {
    watch_->remove(found->second->watch);
    byWatch_.erase(found->second->watch);
  }
  if (found->second->vouched) vouchedSpoiled_ = true;
  recent_.erase(found->second);
  byId_.erase(found);
}

bool CachingDisk::directoryId(const char* path, bool followLinks, DirectoryId& id) {
  EntryStatus status = inner_.status(path, followLinks);
  id = DirectoryId{status.device, status.inode};
  return status.kind == EntryKind::kDirectory;
}

bool CachingDisk::parentId(const char* path, DirectoryId& id) {
  PathText parent;
  if (!parentOf(path, parent)) return false;
  Seen* seen = findSeen(parent.text());
  if (seen == nullptr) return directoryId(parent.text(), true, id);
  id = DirectoryId{seen->status.device, seen->status.inode};
  seen->current = false;
  return true;
}

void CachingDisk::forgetParentOf(const char* path) {
  DirectoryId id;
  if (parentId(path, id)) drop(id);
}

bool CachingDisk::listDirectory(const char* path, EntryVisitor& visitor) {
  std::shared_ptr<const Listing> listing;  // held: the visitor may change the directory
  if (!cachedListing(path, listing)) return inner_.listDirectory(path, visitor);
  if (!listing) return false;
  const char* names = listing->names.data();
  for (std::size_t at = 0; at < listing->names.size(); at += std::strlen(names + at) + 1) {
    if (!visitor.visit(names + at)) break;
  }
  return true;
}

bool CachingDisk::findEntry(const char* directory, const char* name, PathText& found) {
  std::shared_ptr<const Listing> listing;
  if (!cachedListing(directory, listing)) return inner_.findEntry(directory, name, found);
  found.clear();
  if (!listing) return false;
  const char* names = listing->names.data();
  auto first = std::lower_bound(listing->byFoldedName.begin(), listing->byFoldedName.end(), name,
                                [names](std::uint32_t at, const char* wanted) { return compareFolded(names + at, wanted) < 0; });
  return first != listing->byFoldedName.end() && compareFolded(names + *first, name) == 0 &&
         found.append(names + *first);
}

std::unique_ptr<OutputFile> CachingDisk::createFile(const char* path, mode_t mode, bool exclusive, FsError& error) {
  std::unique_ptr<OutputFile> file = inner_.createFile(path, mode, exclusive, error);
  if (exclusive && file) lastMade_.assign(path);
  forgetParentOf(path);
  return file;
}

FsError CachingDisk::makeDirectory(const char* path) {
  FsError error = inner_.makeDirectory(path);
  DirectoryId made;
  // A new directory may get the inode number of one whose listing is kept.
  if (error == FsError::kNone && directoryId(path, false, made)) drop(made);
  forgetParentOf(path);
  return error;
}

FsError CachingDisk::removeDirectory(const char* path) {
  DirectoryId gone;
  bool isDirectory = directoryId(path, false, gone);
  FsError error = inner_.removeDirectory(path);
  if (isDirectory && error == FsError::kNone) drop(gone);
  forgetParentOf(path);
  forgetSeen();
  return error;
}

FsError CachingDisk::removeFile(const char* path) {
  EntryStatus before = inner_.status(path, false);  // an empty directory goes this way too
  FsError error = inner_.removeFile(path);
  if (before.kind == EntryKind::kDirectory && error == FsError::kNone) drop(DirectoryId{before.device, before.inode});
  forgetParentOf(path);
  if (before.kind != EntryKind::kRegular) forgetSeen();
  return error;
}

void CachingDisk::forgetParentsOf(const char* from, const char* to) {
  DirectoryId fromId, toId;
  bool fromKnown = parentId(from, fromId);
  if (fromKnown) drop(fromId);
  // A file renamed within its directory (every save) costs one query at most.
  PathText fromParent, toParent;
  bool same = parentOf(from, fromParent) && parentOf(to, toParent) &&
              std::strcmp(fromParent.text(), toParent.text()) == 0;
  if (!same && parentId(to, toId)) drop(toId);
  forgetSeenUnlessMade(from);
}

void CachingDisk::forgetSeenUnlessMade(const char* from) {
  if (lastMade_ != from) forgetSeen();
  lastMade_.clear();
}

FsError CachingDisk::rename(const char* from, const char* to) {
  FsError error = inner_.rename(from, to);
  forgetParentsOf(from, to);
  return error;
}

FsError CachingDisk::renameNoReplace(const char* from, const char* to) {
  FsError error = inner_.renameNoReplace(from, to);
  forgetParentsOf(from, to);
  return error;
}

FsError CachingDisk::link(const char* from, const char* to) {
  FsError error = inner_.link(from, to);
  forgetParentOf(to);
  return error;
}

}  // namespace zoma

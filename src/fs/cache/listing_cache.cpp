#include "fs/cache/listing_cache.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "fs/cache/directory_watch.h"
#include "fs/path/ascii.h"
#include "fs/path/path_text.h"

namespace zoma {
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

// The first eight bytes of name folded, the first the highest, padded with
// zeros: two names compare as these do unless both agree in them.
std::uint64_t foldedPrefix(const char* name) {
  std::uint64_t prefix = 0;
  int taken = 0;
  for (; taken < 8 && name[taken] != '\0'; ++taken)
    prefix = prefix << 8 | static_cast<unsigned char>(foldAsciiCase(name[taken]));
  return taken == 0 ? 0 : prefix << (8 * (8 - taken));
}

Nanoseconds sinceEpoch(const FileTime& t) { return std::chrono::seconds(t.seconds) + Nanoseconds(t.nanoseconds); }

bool sameTime(const FileTime& a, const FileTime& b) { return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds; }

// True when a change made from now on must give the directory other times: its
// last change is older than the file system's clock tick, taken as settleTime
// (two seconds where the times carry no fraction of a second). now is read
// before the status query, so a change between the two counts as recent.
bool hasSettled(const EntryStatus& status, Nanoseconds now, Nanoseconds settleTime) {
  Nanoseconds grain = status.modified.nanoseconds == 0 && status.changed.nanoseconds == 0
                          ? std::max(settleTime, kWholeSecondGrain)
                          : settleTime;
  return std::max(sinceEpoch(status.modified), sinceEpoch(status.changed)) + grain <= now;
}

}  // namespace

bool DirectoryListing::index() {
  if (names.size() > UINT32_MAX) return false;
  names.shrink_to_fit();
  const char* all = names.data();
  // Sorted by the first eight folded bytes first: most names differ there,
  // and only names that agree in them are compared whole.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(all + at) + 1)
    keyed.emplace_back(foldedPrefix(all + at), static_cast<std::uint32_t>(at));
  std::sort(keyed.begin(), keyed.end(), [all](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    int order = compareFolded(all + a.second, all + b.second);
    return order < 0 || (order == 0 && a.second < b.second);
  });
  byFoldedName.reserve(keyed.size());
  for (const auto& [prefix, at] : keyed) byFoldedName.push_back(at);
  return true;
}

bool DirectoryListing::find(const char* name, PathText& found) const {
  const char* all = names.data();
  auto first = std::lower_bound(byFoldedName.begin(), byFoldedName.end(), name,
                                [all](std::uint32_t at, const char* wanted) { return compareFolded(all + at, wanted) < 0; });
  return first != byFoldedName.end() && compareFolded(all + *first, name) == 0 && found.append(all + *first);
}

void DirectoryListing::visit(EntryVisitor& visitor) const {
  const char* all = names.data();
  for (std::size_t at = 0; at < names.size(); at += std::strlen(all + at) + 1) {
    if (!visitor.visit(all + at)) break;
  }
}

bool isTrackableDirectory(const EntryStatus& status) {
  return status.kind == EntryKind::kDirectory && status.inode != 0 &&
         (status.changed.seconds != 0 || status.changed.nanoseconds != 0);
}

std::size_t ListingCache::IdHash::operator()(const DirectoryId& id) const {
  return std::hash<FileIndex>()(id.inode) * 31 + std::hash<DeviceId>()(id.device);
}

ListingCache::ListingCache(std::size_t byteLimit, Nanoseconds settleTime)
    : byteLimit_(byteLimit), settleTime_(settleTime) {}

ListingCache::~ListingCache() = default;

ListingCache::Lookup ListingCache::look(const EntryStatus& status, Nanoseconds now) {
  Lookup out;
  DirectoryId id{status.device, status.inode};
  auto found = byId_.find(id);
  if (found != byId_.end()) {
    Kept& kept = *found->second;
    if (sameTime(kept.modified, status.modified) && sameTime(kept.changed, status.changed)) {
      recent_.splice(recent_.begin(), recent_, found->second);
      out.listing = kept.listing;
      // Seen before without a change since: worth reading whole now.
      out.keepable = !out.listing && !kept.oversized;
      out.needsWatch = out.keepable && !hasSettled(status, now, settleTime_);
      return out;
    }
    drop(id);
  }
  // A directory searched once and then changed (where every tune save goes) is
  // cheaper to search up to the match than to read whole: only the second
  // search without a change in between reads and keeps the listing.
  remember(status, nullptr, -1);
  return out;
}

const DirectoryListing* ListingCache::kept(const EntryStatus& status) const {
  auto found = byId_.find(DirectoryId{status.device, status.inode});
  if (found == byId_.end()) return nullptr;
  const Kept& kept = *found->second;
  if (!sameTime(kept.modified, status.modified) || !sameTime(kept.changed, status.changed)) return nullptr;
  return kept.listing.get();
}

void ListingCache::remember(const EntryStatus& status, std::shared_ptr<const DirectoryListing> listing, int watch) {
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

void ListingCache::drop(const DirectoryId& id) {
  auto found = byId_.find(id);
  if (found == byId_.end()) return;
  bytes_ -= found->second->bytes;
  if (found->second->watch >= 0) {
    watch_->remove(found->second->watch);
    byWatch_.erase(found->second->watch);
  }
  if (found->second->vouching) vouchedDropped_ = true;
  recent_.erase(found->second);
  byId_.erase(found);
}

void ListingCache::unwatch(int watch) {
  if (watch >= 0) watch_->remove(watch);
}

bool ListingCache::dropChangedListings() {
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

void ListingCache::dropUnwatched() {
  for (auto kept = recent_.begin(); kept != recent_.end();) {
    auto next = std::next(kept);
    if (kept->listing && kept->watch < 0) {
      DirectoryId id = kept->id;
      drop(id);
    }
    kept = next;
  }
}

bool ListingCache::isWatched(const DirectoryId& id) const {
  auto found = byId_.find(id);
  return found != byId_.end() && found->second->watch >= 0;
}

void ListingCache::setVouching(const DirectoryId& id, bool vouching) {
  auto found = byId_.find(id);
  if (found != byId_.end()) found->second->vouching = vouching;
}

bool ListingCache::vouchedDropped() {
  bool dropped = vouchedDropped_;
  vouchedDropped_ = false;
  return dropped;
}

}  // namespace zoma

/*
 * Looks a path up among this item's statuses, then among those carried over, and queries the disk
 * only when neither holds a current one. find hands out pointers into these stores, so marking a
 * record stale or renewing it acts in place. Paths are compared as spelled: "a" and "./a" get
 * separate records.
 */
#include "fs/cache/status_memo.h"

#include "fs/cache/listing_cache.h"

namespace zoma {

StatusMemo::Seen* StatusMemo::find(const char* path) {
  for (std::size_t i = 0; i < seenCount_; ++i) {
    if (seen_[i].path == path) return &seen_[i];
  }
  if (carried_.empty()) return nullptr;
  auto found = carried_.find(std::string_view(path));
  return found != carried_.end() ? &found->second : nullptr;
}

EntryStatus StatusMemo::statusOf(Disk& disk, const char* path) {
  Seen* seen = trusting_ ? find(path) : nullptr;
  if (seen != nullptr && seen->current) return seen->status;
  EntryStatus status = disk.status(path, true);
  if (!trusting_ || !isTrackableDirectory(status)) return status;
  if (seen == nullptr) {
    if (seenCount_ == kSeenLimit) return status;
    // Slots left from an earlier item are reused; growing the vector may move it, so a pointer
    // from find or trusted must not be held across this call.
    if (seenCount_ == seen_.size()) seen_.emplace_back();
    seen = &seen_[seenCount_++];
    seen->path.assign(path);
  }
  seen->status = status;
  seen->current = true;
  return status;
}

const EntryStatus* StatusMemo::trusted(const char* path) {
  Seen* seen = trusting_ ? find(path) : nullptr;
  return seen != nullptr && seen->current ? &seen->status : nullptr;
}

bool StatusMemo::markChanged(const char* path, EntryStatus& status) {
  Seen* seen = find(path);
  if (seen == nullptr) return false;
  status = seen->status;
  // The record stays, so a second call before a new read still yields the old status.
  seen->current = false;
  return true;
}

void StatusMemo::beginItem() {
  trusting_ = true;
  seenCount_ = 0;
}

void StatusMemo::carryOver(const std::function<bool(const Seen&)>& vouched) {
  for (std::size_t i = 0; i < seenCount_; ++i) {
    // emplace leaves a record already carried under this path as it is.
    if (vouched(seen_[i])) carried_.emplace(seen_[i].path, seen_[i]);
  }
}

void StatusMemo::forEachCarried(const std::function<void(const EntryStatus&)>& each) const {
  for (const auto& [path, seen] : carried_) each(seen.status);
}

void StatusMemo::forget() {
  seenCount_ = 0;
  carried_.clear();
}

}  // namespace zoma

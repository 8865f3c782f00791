#ifndef ZOMA_FS_CACHE_STATUS_MEMO_H_
#define ZOMA_FS_CACHE_STATUS_MEMO_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fs/disk.h"

namespace zoma {

// The statuses of directories read within an item of the script (from one
// beginItem to the next), by the path the lookup names, so that each is read
// once per item: a lookup goes down from ".." through the same directories for
// every path of an item. A status stays trusted for the rest of the item until
// the tool changes that directory (markChanged) or, since a path may lead
// through what the tool moved or removed, until forget ends the trust in all
// of them. A change from outside is therefore seen from the next item on, not
// within the item that reads the directory. Until beginItem is first called,
// every status is read afresh.
//
// Statuses may also be carried over from item to item (carryOver): those the
// listing cache's watches vouch for. They stay trusted, without a query, until
// forget.
class StatusMemo {
 public:
  // A directory's status as read within the current item.
  struct Seen {
    std::string path;
    EntryStatus status;
    bool current;  // not changed by the tool since it was read
  };

  // The status of path on disk, following links: the one trusted while it is
  // current, otherwise read now (and trusted from now on, for a trackable
  // directory within an item).
  EntryStatus statusOf(Disk& disk, const char* path);
  // The status of path when one was read within this item or carried over;
  // null otherwise.
  Seen* find(const char* path);
  // The status of path while it is trusted (read within this item or carried
  // over, and current); null otherwise.
  const EntryStatus* trusted(const char* path);
  // The tool changes the directory path: its status, when one is known, goes
  // into status and is no longer trusted. False when none is known.
  [[nodiscard]] bool markChanged(const char* path, EntryStatus& status);

  // A new item begins: the statuses read before are read again, but those
  // carried over.
  void beginItem();
  // Carries over to the next items each status read within this one, in the
  // order read, for which vouched (which may look at those carried already) is
  // true.
  void carryOver(const std::function<bool(const Seen&)>& vouched);
  // True when the status of path is carried over.
  bool carried(std::string_view path) const { return carried_.count(path) != 0; }
  // Calls each for every status carried over.
  void forEachCarried(const std::function<void(const EntryStatus&)>& each) const;
  // Ends the trust in every status read or carried: a directory may have moved.
  void forget();

 private:
  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>()(path); }
  };
  // Statuses trusted within an item; beyond this many, the others are read each time.
  static constexpr std::size_t kSeenLimit = 32;

  std::vector<Seen> seen_;  // the first seenCount_ are this item's; the rest keep their memory
  std::size_t seenCount_ = 0;
  std::unordered_map<std::string, Seen, PathHash, std::equal_to<>> carried_;
  bool trusting_ = false;
};

}  // namespace zoma

#endif  // ZOMA_FS_CACHE_STATUS_MEMO_H_

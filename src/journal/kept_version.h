#ifndef ZOMA_JOURNAL_KEPT_VERSION_H_
#define ZOMA_JOURNAL_KEPT_VERSION_H_

#include <string>

#include "fs/disk.h"
#include "fs/sync_plan.h"

namespace zoma {

// Keeps the old version of a file in the journal directory before it is
// replaced or removed, for the group commit and the per-change path alike: a
// second name where the file system has them; else a copy, whose data is on
// the device (by plan) before this returns, or before plan.store() returns
// where plan gathers files; else, for a file about to be
// removed where the drive stores a move in one step (plan syncs the whole
// file system), nothing yet: its removal moves it into the journal
// directory.
class KeptVersion {
 public:
  enum How { kLinked, kCopied, kToMove };

  // from reads the collection; own writes the journal directory. Both must
  // outlive the object.
  KeptVersion(Disk& from, Disk& own) : from_(from), own_(own) {}

  // Keeps path as kept; removal: the file is about to be removed. How it was
  // kept into how. The journal directory's new entry is noted in plan (a move
  // notes nothing: the caller notes both sides when it moves).
  FsStatus keep(const char* path, const std::string& kept, bool removal, SyncPlan& plan, How& how);

 private:
  Disk& from_;
  Disk& own_;
  bool hardLinks_ = true;  // until a link is refused
};

// Keeps a copy of the file path (read through from) as kept, written through
// own with path's permission bits and owner, its data stored by plan (at
// once, or by plan.store() for a plan that gathers files).
FsStatus keepCopy(Disk& from, Disk& own, const char* path, const std::string& kept, SyncPlan& plan);

}  // namespace zoma

#endif  // ZOMA_JOURNAL_KEPT_VERSION_H_

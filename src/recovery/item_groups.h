#ifndef ZOMA_RECOVERY_ITEM_GROUPS_H_
#define ZOMA_RECOVERY_ITEM_GROUPS_H_

#include "recovery/group_end.h"
#include "run/group_state.h"

namespace zoma {

class ErrorLog;
struct RunState;

// A run's items in groups: each item's start, and the commit of the group
// held. What a failed commit does is failed_commit.h; what an item the
// overlay doubted does is doubted_item.h. Both are reached only from here.

// An item starts (line 0: the finish): commits the group before it when the
// group is due, and opens a new one; or, where the item is to be made change
// by change (after a failed commit, an item the overlay doubted, or a run
// asked to go so), stores what the item before changed and records this one,
// a group of its own. The changes held before the first item (an update
// archive's files) are committed first, as a group of their own, so that
// nothing set back later takes them away. kSetBack when the run was set back
// to an earlier item, kStopped when it stops (group_end.h).
GroupEnd itemStarts(RunState& state, const GroupPolicy& policy, int line, int keyword, const ErrorLog& errors);

// Commits the group held, if any (the finish's group last): called before
// the finish, and before the run tells its outcome, so that what it tells is
// on the device.
GroupEnd commitGroup(RunState& state);

}  // namespace zoma

#endif  // ZOMA_RECOVERY_ITEM_GROUPS_H_

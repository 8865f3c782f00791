#ifndef ZOMA_RECOVERY_DOUBTED_ITEM_H_
#define ZOMA_RECOVERY_DOUBTED_ITEM_H_

#include "recovery/group_end.h"

namespace zoma {

struct RunState;

// The item just run (or the finish) did what the overlay cannot foretell
// (OverlayDisk::doubted: an answer only the drive knows). Nothing of its
// group reached the collection: the held changes are dropped and the run is
// set back to the group's first item (group_reopen.h), to hold the items
// before that one again and make that one change by change when it comes
// (state.directLine, item_groups.h). The group's error records are still
// held (ErrorLog::hold): they are dropped, and the items made again make
// them again, the doubted one as the drive answers. kSetBack; kStopped, said
// why, when the script or the error file cannot be reopened.
GroupEnd redoWithDisk(RunState& state);

}  // namespace zoma

#endif  // ZOMA_RECOVERY_DOUBTED_ITEM_H_

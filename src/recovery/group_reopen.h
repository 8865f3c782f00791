#ifndef ZOMA_RECOVERY_GROUP_REOPEN_H_
#define ZOMA_RECOVERY_GROUP_REOPEN_H_

#include "recovery/group_end.h"

namespace zoma {

struct RunState;

// Setting a run back to the first item of its group (state.group.start), for
// the command loop to read on from there. The progress display needs no
// setting back: it is the run's (ScriptRun::progressShown) and shows nothing
// until the loop passes what it showed.

// Reopens the script and reads it up to the line before the group's first
// item (for the finish's group, to its end), and restores the keyword in
// force there. kSetBack; kStopped, said why and the journal left for the
// next run, when the script cannot be reopened.
GroupEnd reopenScriptAtGroup(RunState& state);

// Sets back the script as above and the error log: the error file is
// reopened cut to its length at the group's start and the log's count taken
// back to it, so that the records written since are written again, and
// those before it, stored already, stay. kSetBack; kStopped when either
// cannot be reopened.
GroupEnd reopenAtGroup(RunState& state);

}  // namespace zoma

#endif  // ZOMA_RECOVERY_GROUP_REOPEN_H_

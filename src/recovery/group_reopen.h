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
// item (for the finish's group, to its end), with the keyword in force there;
// and sets the error log back to the group's start, so that the records made
// since are made again, and those before it, stored already, stay. The
// records held are dropped (ErrorLog::dropHeld); only where the file holds
// some of them (a commit that failed after writing them, or the finish,
// which closes the file before its group's commit) is it reopened cut to its
// length at the group's start. kSetBack; kStopped, said why and the journal
// left for the next run, when either cannot be reopened.
GroupEnd reopenAtGroup(RunState& state);

}  // namespace zoma

#endif  // ZOMA_RECOVERY_GROUP_REOPEN_H_

#ifndef ZOMA_RECOVERY_JOURNAL_STOPS_H_
#define ZOMA_RECOVERY_JOURNAL_STOPS_H_

#include <string>

#include "journal/group_commit.h"
#include "recovery/group_end.h"
#include "run/outcome.h"

namespace zoma {

struct RunState;

// The two ways a run stops over its journal, each said in one place: refused
// before anything changed, or stopped part-way with the journal left, without
// a finish, for the next run to resume or undo.

// Stops the run, nothing changed, for a journal that stands in the way: says
// "Error: The journal ``...'' " and what, then howToGoOn; kExitFailure.
Outcome refuseJournal(const std::string& what, const char* howToGoOn);

// Tells the two ways on after a stop that leaves the journal as it is, and
// lets go of the journal (state.journal null), so that the run's close writes
// no finish: the next run resumes it, or undoes it.
void leaveJournalForNextRun(RunState& state);

// Says that a commit failed past mending (the path, as the run names it, and
// why) and at which line of the script the update stopped (the group's
// first item, or the filing of the script for the finish's group), then
// leaves the journal for the next run. Always kStopped.
GroupEnd stopOnCommit(RunState& state, const GroupCommit::Failure& failure);

}  // namespace zoma

#endif  // ZOMA_RECOVERY_JOURNAL_STOPS_H_

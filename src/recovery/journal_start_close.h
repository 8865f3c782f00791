#ifndef ZOMA_RECOVERY_JOURNAL_START_CLOSE_H_
#define ZOMA_RECOVERY_JOURNAL_START_CLOSE_H_

#include "run/outcome.h"

namespace zoma {

struct RunState;

// The two ends of a run's journal: its start (or, on a resume, its going on
// after the interrupted run's group is taken back) and its finish record.

// Takes back what the group in flight of a resumed run did and continues its
// journal, or starts the journal of a new run (replacing the previous
// update's); a preview takes the group back in its held changes only. From
// here on an interruption by a signal says how to go on (interrupt_notice.h).
// When the journal of a new run cannot be started, the user is asked whether
// to go on without it: on y every change is then made at once (state.route
// switched to state.errorDisk), on n the run stops with kExitSuccess, at end
// of input with kExitFailure, nothing changed. Where changes are held already
// (an update archive's files, which only a commit brings in) the run stops
// with kExitFailure. A journal that cannot be continued stops the run with
// kExitFailure, the journal left without a finish (state.journal null).
Outcome startJournal(RunState& state);

// Ends the journal with the finish record of the run's exit status (with the
// run's error count and the time), if one is being written (state.journal,
// which a stop that leaves the journal for the next run sets to null). A
// finish that cannot be stored changes no outcome; it is told at the end
// (late_warnings.h). Called once, as the run stops.
void closeJournal(RunState& state, int status);

}  // namespace zoma

#endif  // ZOMA_RECOVERY_JOURNAL_START_CLOSE_H_

#ifndef ZOMA_RECOVERY_JOURNAL_INSPECT_H_
#define ZOMA_RECOVERY_JOURNAL_INSPECT_H_

#include "run/outcome.h"

namespace zoma {

struct RunState;

// Reads the journal that the collection may hold (in a preview too, which
// then shows what the run would do). An interrupted run of this very script
// (same path, size and bytes) is offered for resuming: on y, state.resume is
// set. A journal of an interrupted run that cannot be continued (damaged, of
// another script, its error file shorter than it says, its files not open to
// writing) or of an undo that did not finish stops the tool with a message
// saying how to proceed and status 255; nothing is changed, the journal
// included; every such check comes before the question. A finished journal
// is left for the new run to replace, but where it records this very script
// run to its end, the user is told so and asked whether to apply it again.
// On n to either question the run stops with kExitSuccess, at end of input
// with kExitFailure (journal_questions.h).
Outcome inspectJournal(RunState& state);

// When the journal holds a run interrupted in its finish, takes back what
// the finish did, so that the script it may have filed and removed is where
// the run found it, and the run can be resumed at its finish.
void restoreInterruptedFinish(RunState& state);

// Reopens the script and the error file where a resumed run picks up; stops
// with kExitFailure, nothing changed, when either cannot be.
Outcome openForResume(RunState& state);

}  // namespace zoma

#endif  // ZOMA_RECOVERY_JOURNAL_INSPECT_H_

#ifndef ZOMA_RECOVERY_JOURNAL_RUN_H_
#define ZOMA_RECOVERY_JOURNAL_RUN_H_

#include <string>

#include "journal/journal_format.h"
#include "run/group_state.h"
#include "run/outcome.h"

namespace zoma {

class ErrorLog;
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
// which a stop that leaves the journal for the next run sets to null).
// Called once, as the run stops.
void closeJournal(RunState& state, int status);

// The journal file as the run reaches it.
std::string runJournalFile();
// The begin record of this run: the main directory, the script's path, size
// and hash, the error file and the update number.
JournalRecord beginRecordOf(RunState& state);
// Stops the run, nothing changed, for a journal that stands in the way: says
// "Error: The journal ``...'' " and what, then howToGoOn; kExitFailure.
Outcome refuseJournal(const std::string& what, const char* howToGoOn);

// How the commit of a group came out.
enum class GroupEnd {
  kCommitted,  // or nothing was held, or nothing is committed (a preview)
  // The run was set back to the group's first item, to run its items again:
  // after a failed commit, everything the group did was taken back, and its
  // items are made change by change, so that every failure is the item's
  // own; after an item the overlay doubted (overlay_disk.h), nothing of the
  // group had reached the collection, and the items before that one are held
  // and committed again, and that one is made change by change, so that the
  // disk decides what it alone knows. Either way every record and the
  // progress display come out once, as in a run made change by change.
  kSetBack,
  // Not even that could be done: said why; the run stops with kExitFailure,
  // its journal left without a finish for the next run to resume.
  kStopped,
};
// The outcome of a run whose group ended so: kStopped stops it.
Outcome outcomeOf(GroupEnd end);

// An item starts (line 0: the finish): commits the group before it when the
// group is due, and opens a new one; or, where the item is to be made change
// by change, commits what is held and makes it so. The changes held before
// the first item (an update archive's files) are committed first, as a group
// of their own, so that nothing set back later takes them away.
GroupEnd itemStarts(RunState& state, const GroupPolicy& policy, int line, int keyword, const ErrorLog& errors);

// Commits the group held, if any (the finish's group last).
GroupEnd commitGroup(RunState& state);

// Switches a run with its journal between holding its changes (state.staged)
// and making each at once (state.direct), and sets state.goingDirect: the one
// place that re-routes the disk stack between the two.
void routeDirect(RunState& state, bool direct);

}  // namespace zoma

#endif  // ZOMA_RECOVERY_JOURNAL_RUN_H_

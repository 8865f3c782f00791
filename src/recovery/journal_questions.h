#ifndef ZOMA_RECOVERY_JOURNAL_QUESTIONS_H_
#define ZOMA_RECOVERY_JOURNAL_QUESTIONS_H_

#include <ctime>
#include <string>

#include "fs/disk.h"
#include "run/dialogue.h"
#include "run/outcome.h"

namespace zoma {

struct Journal;
struct RunState;

// The questions the journal makes the tool ask, beyond the original
// dialogue. Each says why it asks and, but for the last, goes on only on
// yes: on no the run stops with kExitSuccess, at end of input with
// kExitFailure, nothing changed.

// An interrupted run of this script: resume it?
Outcome askToResume(const RunState& state);

// The journal records that this very script ran to its end already: running
// it again repeats every item. applied: when, or 0 when not known.
Outcome askToApplyAgain(RunState& state, const Journal& journal, std::time_t applied);

// The journal could not be written (error): go on without being able to
// resume or undo the update? Returns the reply; the caller stops on any but yes.
Reply askToGoOnWithoutJournal(const std::string& journalFile, FsError error);

// How much of a script of lineCount lines is done when line is the first
// line still to run, in whole percent, rounded down.
int percentDone(int line, int lineCount);

// "2024-03-05 at 14:07" in local time.
std::string localTimeText(std::time_t when);

}  // namespace zoma

#endif  // ZOMA_RECOVERY_JOURNAL_QUESTIONS_H_

#ifndef ZOMA_DRIVER_SCRIPT_SETUP_H_
#define ZOMA_DRIVER_SCRIPT_SETUP_H_

#include "run/outcome.h"

namespace zoma {

struct RunState;

// Sets collectionRelease from the "release" line among the first 11 lines of
// DOCUMENTS/zo_sids.txt; warns (and raises the warning) when the file is missing.
void readCollectionRelease(RunState& state);

// Finds the lowest-numbered update script, counts its lines and reads its release
// lines, offers to resume an interrupted run of it; otherwise reports the
// releases, checks for the previous update's script and for this one filed
// already, and asks the warning prompt when anything did not fit. Stops with
// kExitFailure without a script (or an empty one) or for a journal in the
// way, with kExitSuccess when a prompt is declined.
Outcome prepareScript(RunState& state);

// Reopens the script for the command loop and creates the error file (a resumed
// run: positions both where the run picks up). Stops with kExitFailure when
// either cannot be opened.
Outcome openForExecution(RunState& state);

}  // namespace zoma

#endif  // ZOMA_DRIVER_SCRIPT_SETUP_H_

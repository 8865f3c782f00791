#ifndef ZOMA_DRIVER_FINISH_H_
#define ZOMA_DRIVER_FINISH_H_

#include "recovery/group_end.h"
#include "run/outcome.h"

namespace zoma {

struct RunState;
struct ScriptRun;

// After the command loop: closes the script, files it into the documents
// directory when the run counted no errors (a failure to file it is recorded)
// and closes the error file, once what came before is committed: kSetBack or
// kStopped (and nothing closed) when that commit was not (see GroupEnd).
GroupEnd closeRun(RunState& state, ScriptRun& run);

// Ends the run after the command loop: without errors, files the script into the
// documents directory, removes the script and the error file from the update
// directory and reports success (stops with kExitSuccess); otherwise reports
// the number of errors (kExitFailure). Goes on only when a commit failed and
// the run was set back to an earlier item, to run the script on from there.
Outcome finishRun(RunState& state, ScriptRun& run);

}  // namespace zoma

#endif  // ZOMA_DRIVER_FINISH_H_

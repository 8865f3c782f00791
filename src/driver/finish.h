#ifndef ZOMA_DRIVER_FINISH_H_
#define ZOMA_DRIVER_FINISH_H_

namespace zoma {

struct RunState;
struct ScriptRun;

// After the command loop: closes the script, files it into the documents
// directory when the run counted no errors (a failure to file it is recorded)
// and closes the error file. False when committing what came before failed
// and the run was set back to an earlier item (see itemStarts).
bool closeRun(RunState& state, ScriptRun& run);

// Ends the run after the command loop: without errors, files the script into the
// documents directory, removes the script and the error file from the update
// directory and reports success (status 0); otherwise reports the number of
// errors (status 255). Returns only when a commit failed and the run was set
// back to an earlier item, to run on from there.
void finishRun(RunState& state, ScriptRun& run);

}  // namespace zoma

#endif  // ZOMA_DRIVER_FINISH_H_

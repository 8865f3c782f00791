#ifndef ZOMA_DRIVER_FINISH_H_
#define ZOMA_DRIVER_FINISH_H_

namespace zoma {

struct RunState;
struct ScriptRun;

// Ends the run after the command loop: without errors, files the script into the
// documents directory, removes the script and the error file from the update
// directory and reports success (status 0); otherwise reports the number of
// errors (status 255). Never returns.
[[noreturn]] void finishRun(RunState& state, ScriptRun& run);

}  // namespace zoma

#endif  // ZOMA_DRIVER_FINISH_H_

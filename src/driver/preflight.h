#ifndef ZOMA_DRIVER_PREFLIGHT_H_
#define ZOMA_DRIVER_PREFLIGHT_H_

#include "run/outcome.h"

namespace zoma {

struct RunState;

// Resolves "update" and "DOCUMENTS" beside the working directory into state.
void locateCollection(RunState& state);
// Stops with kExitFailure and the location messages unless both were found.
Outcome checkLocation(const RunState& state, const char* programName);
// Warns and asks when the marker directory is missing; a refusal stops with
// kExitSuccess.
Outcome checkMarkerDirectory(RunState& state);

}  // namespace zoma

#endif  // ZOMA_DRIVER_PREFLIGHT_H_

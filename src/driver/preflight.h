#ifndef ZOMA_DRIVER_PREFLIGHT_H_
#define ZOMA_DRIVER_PREFLIGHT_H_

namespace zoma {

struct RunState;

// Resolves "update" and "DOCUMENTS" beside the working directory into state.
void locateCollection(RunState& state);
// Stops with status 255 and the location messages unless both were found.
void checkLocation(RunState& state, const char* programName);
// Warns and asks when the marker directory is missing; a refusal stops with 0.
void checkMarkerDirectory(RunState& state);

}  // namespace zoma

#endif  // ZOMA_DRIVER_PREFLIGHT_H_

#ifndef ZOMA_DRIVER_SCRIPT_SETUP_H_
#define ZOMA_DRIVER_SCRIPT_SETUP_H_

namespace zoma {

struct RunState;

// Sets collectionRelease from the "release" line among the first 11 lines of
// DOCUMENTS/zo_sids.txt; warns (and raises the warning) when the file is missing.
void readCollectionRelease(RunState& state);

// Finds the lowest-numbered update script, counts its lines and reads its release
// lines, reports the releases, checks for the previous update's script, asks the
// warning prompt when anything did not fit, reopens the script for the command
// loop and creates the error file. Every stop here exits.
void prepareScript(RunState& state);

}  // namespace zoma

#endif  // ZOMA_DRIVER_SCRIPT_SETUP_H_

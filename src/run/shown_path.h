#ifndef ZOMA_RUN_SHOWN_PATH_H_
#define ZOMA_RUN_SHOWN_PATH_H_

#include <string>

namespace zoma {

struct RunState;

// How the tool's own messages name the paths of a run. A run started in
// update/ names them as it reaches them ("../DOCUMENTS", "Errors62.zom"),
// which is where the user stands. In the archive mode the user stands
// elsewhere and unpacked nothing: paths are named in full, from the main
// directory (as the system writes them: "C:\\Tunebank" on Windows), and the
// update script by its archive.

// path (from the update directory) as a message names it, without quotes.
std::string shownPath(const RunState& state, const std::string& path);

// The update script, quotes included: ``../update/Update62.zom'', or in the
// archive mode ``Update62.zom'' of ``Update62.zip''.
std::string shownScript(const RunState& state);

}  // namespace zoma

#endif  // ZOMA_RUN_SHOWN_PATH_H_

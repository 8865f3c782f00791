#ifndef ZOMA_DRIVER_PREVIEW_H_
#define ZOMA_DRIVER_PREVIEW_H_

#include <string>

#include "run/outcome.h"

namespace zoma {

class Disk;
struct RunState;
struct ScriptRun;

// The note under the banner that this run is a preview.
void showPreviewNotice();

// Ends a preview after the command loop. The finish of a real run happens on
// the preview's disk (the script is filed when there were no errors, and a
// failure to file it is recorded), then standard output shows every record the
// update would write to its error file, in the error file's form and order,
// what it would change, and the exit status it would end with. Stops with
// kExitSuccess: the preview itself succeeded.
Outcome finishPreview(RunState& state, ScriptRun& run);

}  // namespace zoma

#endif  // ZOMA_DRIVER_PREVIEW_H_

#ifndef ZOMA_TESTING_COUNTED_KILL_H_
#define ZOMA_TESTING_COUNTED_KILL_H_

#include <signal.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/tool_run.h"

namespace zoma::testing {

// What kill_at_change.c counts: every change of a file system (a file created,
// written or cut, a directory made or removed, a name removed, renamed or
// linked), or renames only.
enum class Counted { kChanges, kRenames };

// Where a run of the real tool is stopped: just before its change number
// `change` (1 for the first) of the kind counted, or else just before the
// first change of a file with the last name `name`, by `signal`. A raised
// SIGINT reaches the tool's own handler, as Ctrl-C would. The count is kept
// inside the tool's process, and the tool's monotonic clock moves a
// millisecond a change, so that what it does after a time (committing a
// group) happens at the same change in every run: the run stops at the same
// point however busy the machine is.
struct StopAt {
  long change = 0;
  int signal = SIGKILL;
  Counted counted = Counted::kChanges;
  std::string name;
};

// options, with the tool run under the counting library and stopped at at.
ToolRunOptions stoppedAt(const StopAt& at, ToolRunOptions options = {});

// A file renamed by the tool: its new path as the tool named it (relative to
// the tool's working directory, or absolute) and its bytes at the rename.
struct Renamed {
  std::string path;
  std::string bytes;
};

// Runs the tool in workDir to its end under the counting library and sets
// *changes to the number of changes of the kind it made, and *renamed (when
// given) to every regular file it renamed, in order.
ToolResult runCounting(const std::string& workDir, const std::string& input, Counted counted, long* changes,
                       ToolRunOptions options = {}, std::vector<Renamed>* renamed = nullptr);

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_COUNTED_KILL_H_

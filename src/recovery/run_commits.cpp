#include "recovery/run_commits.h"

#include "fs/overlay/overlay_disk.h"
#include "fs/switch_disk.h"
#include "journal/journal_file.h"
#include "run/run_state.h"
#include "script/error_log.h"
#include "script/script_run.h"

namespace zoma {

RunCommits::RunCommits(RunState& state, Disk& collection, Disk& system, const std::string& here, bool changeByChange)
    : commit_(collection, system, *state.journal, state.mainDir),
      direct_(collection, system, *state.journal, here, state.mainDir) {
  state.commit = &commit_;
  state.direct = &direct_;
  // What the overlay cannot foretell on this drive, the disk decides.
  state.staged->watchForDoubts(foldsCase(collection, state.mainDir));
  if (changeByChange) routeDirect(state, true);
}

void routeDirect(RunState& state, bool direct) {
  state.goingDirect = direct;
  // A held group's error records wait for its commit; one made change by
  // change writes them at once.
  if (state.run != nullptr) state.run->errors.hold(!direct);
  if (direct) state.route->switchTo(*state.direct);
  else state.route->switchTo(*state.staged);
}

}  // namespace zoma

#include "recovery/run_commits.h"

#include "fs/overlay/overlay_disk.h"
#include "journal/journal_file.h"
#include "recovery/journal_run.h"
#include "run/run_state.h"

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

}  // namespace zoma

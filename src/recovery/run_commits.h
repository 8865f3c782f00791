#ifndef ZOMA_RECOVERY_RUN_COMMITS_H_
#define ZOMA_RECOVERY_RUN_COMMITS_H_

#include <string>

#include "journal/direct_disk.h"
#include "journal/group_commit.h"

namespace zoma {

class Disk;
struct RunState;

// The two ways a run with its journal brings its changes into the collection:
// a group of held items committed at once (GroupCommit), or an item made
// change by change (DirectDisk). Both write the collection through collection
// and the journal's own files through system. Made once the journal is
// started (state.journal set, state.staged the run's held changes); the run's
// state points at both while they live, and every later switch between them
// is routeDirect's.
class RunCommits {
 public:
  // Sets state.commit and state.direct, has the held changes doubt what only
  // the drive can decide (overlay_disk.h), and with changeByChange makes the
  // run change by change from its first item, as after a failed commit.
  RunCommits(RunState& state, Disk& collection, Disk& system, const std::string& here, bool changeByChange);
  RunCommits(const RunCommits&) = delete;
  RunCommits& operator=(const RunCommits&) = delete;

 private:
  GroupCommit commit_;
  DirectDisk direct_;
};

// Switches a run with its journal between holding its changes (state.staged)
// and making each at once (state.direct), and sets state.goingDirect: the one
// place that re-routes the disk stack between the two.
void routeDirect(RunState& state, bool direct);

}  // namespace zoma

#endif  // ZOMA_RECOVERY_RUN_COMMITS_H_

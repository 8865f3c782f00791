#ifndef ZOMA_RECOVERY_GROUP_END_H_
#define ZOMA_RECOVERY_GROUP_END_H_

#include "run/outcome.h"

namespace zoma {

// How the commit of a group came out, as recovery hands it back to the
// command loop's observer and the finish.
enum class GroupEnd {
  kCommitted,  // or nothing was held, or nothing is committed (a preview)
  // The run was set back to the group's first item, and the command loop
  // reads on from there (ItemStart::kSetBack): after a failed commit
  // (failed_commit.h) everything the group did was taken back, and its items
  // are made change by change; after an item the overlay doubted
  // (doubted_item.h) nothing of the group had reached the collection, and the
  // items before that one are held again, that one made change by change.
  // Either way every record and the progress display come out once, as in a
  // run made change by change.
  kSetBack,
  // Not even that could be done: said why; the run stops with kExitFailure,
  // its journal left without a finish for the next run to resume.
  kStopped,
};

// The outcome of a run whose group ended so: kStopped stops it.
inline Outcome outcomeOf(GroupEnd end) {
  return end == GroupEnd::kStopped ? Outcome::stop(kExitFailure) : Outcome::goOn();
}

}  // namespace zoma

#endif  // ZOMA_RECOVERY_GROUP_END_H_

#ifndef ZOMA_RECOVERY_FAILED_COMMIT_H_
#define ZOMA_RECOVERY_FAILED_COMMIT_H_

#include <cstddef>

#include "journal/group_commit.h"
#include "journal/journal_format.h"
#include "recovery/group_end.h"
#include "recovery/group_take_back.h"

namespace zoma {

struct RunState;

// A group whose commit failed, from the failure to the run going on, in one
// place. In order:
//  1. the group is taken back whole: the journal is read back, every change
//     the group's records name is taken back (whichever of them reached the
//     collection), and what the commit left unrecorded in the journal
//     directory is removed (group_take_back.h);
//  2. the journal goes on where the group started, as if it never had been;
//  3. the script and the error log are set back to the group's first item
//     (group_reopen.h): the records written since are written again;
//  4. the run is routed change by change (routeDirect) up to the item where
//     items are grouped again.
// The command loop then reads on from the group's first item
// (ItemStart::kSetBack), so that each of its items is made again change by
// change: every failure is the item's own as the drive reports it, and is
// recorded once; the progress display goes on from where it stood.
//
// The caller hears only whether the run goes on (kSetBack) or stops
// (kStopped): where the group cannot be taken back whole, the journal cannot
// be continued, or the script or the error file cannot be reopened, the
// commit's failure (or the later one) is said and the journal is left,
// without a finish, for the next run to resume.
class FailedCommit {
 public:
  // failure: what the commit reported; before: the journal as it stood just
  // before the commit (markOf). The group is state.group.
  FailedCommit(RunState& state, GroupCommit::Failure failure, JournalMark before);

  // Runs steps 1 to 4. groupsAgainAt: the line of the item from which items
  // are grouped again (0: the finish; kNoLine: none, the run goes change by
  // change to its end).
  GroupEnd setBack(int groupsAgainAt);

 private:
  bool readJournal(Journal& journal) const;
  std::size_t firstRecordOfGroup(const Journal& journal) const;
  void goChangeByChange(int groupsAgainAt);

  RunState& state_;
  GroupCommit::Failure failure_;
  JournalMark before_;
};

}  // namespace zoma

#endif  // ZOMA_RECOVERY_FAILED_COMMIT_H_

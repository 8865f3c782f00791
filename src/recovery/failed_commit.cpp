#include "recovery/failed_commit.h"

#include <string>
#include <utility>

#include "fs/disk.h"
#include "recovery/group_reopen.h"
#include "recovery/journal_stops.h"
#include "recovery/run_commits.h"
#include "recovery/run_journal.h"
#include "run/run_state.h"

namespace zoma {

FailedCommit::FailedCommit(RunState& state, GroupCommit::Failure failure, JournalMark before)
    : state_(state), failure_(std::move(failure)), before_(before) {}

// Whatever stands in the way of taking the group back, the user is told of
// the commit's failure, which is what the next run must mend; only a journal
// that cannot be continued is told as itself.
GroupEnd FailedCommit::setBack(int groupsAgainAt) {
  Journal journal;
  if (!readJournal(journal)) return stopOnCommit(state_, failure_);
  TakenBack taken = takeBackGroup(state_, journal, firstRecordOfGroup(journal), before_);
  if (taken.failed > 0) return stopOnCommit(state_, failure_);
  if (!taken.resumed) return stopOnCommit(state_, {runJournalFile(), taken.error});
  if (reopenAtGroup(state_) == GroupEnd::kStopped) return GroupEnd::kStopped;
  goChangeByChange(groupsAgainAt);
  return GroupEnd::kSetBack;
}

// The journal as the commit left it: the group's records after the mark.
bool FailedCommit::readJournal(Journal& journal) const {
  std::string text;
  std::string problem;
  return readWholeFile(state_.errorDisk, runJournalFile().c_str(), text) && decodeJournal(text, journal, problem);
}

// The index of the first record the commit wrote: the first past the mark.
std::size_t FailedCommit::firstRecordOfGroup(const Journal& journal) const {
  std::size_t from = 0;
  while (from < journal.records.size() && journal.offsets[from] < before_.length) ++from;
  return from;
}

// Step 4. The group's first item is recorded afresh as it starts again,
// made change by change (item_groups.h).
void FailedCommit::goChangeByChange(int groupsAgainAt) {
  state_.groupsAgainAt = groupsAgainAt;
  routeDirect(state_, true);
}

}  // namespace zoma

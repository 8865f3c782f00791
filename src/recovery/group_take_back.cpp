/*
 * Rolls a group back, clears its leftovers and resumes the journal at the mark, in that order;
 * changes that fail to roll back are only counted, and the later steps still run.
 */
#include "recovery/group_take_back.h"

#include "journal/group_commit.h"
#include "journal/journal_file.h"
#include "journal/rollback.h"
#include "recovery/run_journal.h"
#include "run/run_state.h"

namespace zoma {

JournalMark markOf(const JournalFile& journal) { return {journal.length(), journal.nextKept()}; }

TakenBack takeBackGroup(RunState& state, const Journal& journal, std::size_t from, JournalMark mark) {
  TakenBack taken;
  taken.failed = rollBack(state.errorDisk, journal, from, "../", runJournalFile());
  taken.error = dropUnrecorded(state.errorDisk, state.journal->place(), mark.nextKept);
  // When the removal above failed, resume is not called, so that error is kept for the caller and
  // resumed is false.
  taken.resumed = taken.error == FsError::kNone && state.journal->resume(mark.length, taken.error);
  state.journal->setNextKept(mark.nextKept);
  return taken;
}

}  // namespace zoma

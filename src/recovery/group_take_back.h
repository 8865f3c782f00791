#ifndef ZOMA_RECOVERY_GROUP_TAKE_BACK_H_
#define ZOMA_RECOVERY_GROUP_TAKE_BACK_H_

#include <cstddef>
#include <cstdint>

#include "fs/disk.h"
#include "journal/journal_format.h"

namespace zoma {

class JournalFile;
struct RunState;

// Where the journal stood at a group's start: its length in bytes and the
// number its next kept file takes.
struct JournalMark {
  std::uint64_t length = 0;
  std::uint64_t nextKept = 1;
};
JournalMark markOf(const JournalFile& journal);

// How taking a group back came out.
struct TakenBack {
  int failed = 0;        // changes that could not be taken back
  bool resumed = false;  // the journal goes on after the mark
  FsStatus error;        // why it cannot, when not resumed
};

// Takes back the group in flight, the records of journal from index from on,
// as the journal file state.journal holds them (the interrupted run's group
// on a resume, a failed commit's group in a run), and removes what that group
// left unrecorded in the journal directory; then goes on appending to the
// journal after the mark, and numbers kept files from the mark's on. Where a
// change could not be taken back (counted in failed) the caller stops the
// run: running the group again could not be told from its first time.
TakenBack takeBackGroup(RunState& state, const Journal& journal, std::size_t from, JournalMark mark);

}  // namespace zoma

#endif  // ZOMA_RECOVERY_GROUP_TAKE_BACK_H_

#ifndef ZOMA_DRIVER_JOURNAL_RUN_H_
#define ZOMA_DRIVER_JOURNAL_RUN_H_

#include <cstdint>

#include "fs/journal_format.h"
#include "script/keywords.h"

namespace zoma {

struct RunState;

// Where a run that resumes an interrupted one picks up.
struct ResumePoint {
  bool active = false;
  int line = 1;                    // the item to run first; 0 is the finish
  int keyword = kNoKeyword;        // the keyword in force there
  std::uint64_t errorBytes = 0;    // the error file up to that item
  std::uint64_t errorCount = 0;
  std::uint64_t journalBytes = 0;  // the journal up to that item
  std::uint64_t nextKept = 1;
  std::size_t rollbackFrom = 0;    // the records of the item in flight
  Journal journal;
};

// Reads the journal that the collection may hold. An interrupted run of this
// very script (same path, size and bytes) is offered for resuming: on y,
// state.resume is set; on n the tool stops with status 0. A journal of an
// interrupted run that cannot be continued (damaged, of another collection or
// another script) stops the tool with a message saying how to proceed and
// status 255; nothing is changed. A finished journal is left for the new run
// to replace.
void inspectJournal(RunState& state);

// Reopens the script and the error file where a resumed run picks up. When
// the error file is no longer as the journal recorded it, says so and stops
// with status 255.
void openForResume(RunState& state);

// Takes back what the item in flight of a resumed run did and continues its
// journal, or starts the journal of a new run (replacing the previous
// update's). A journal that cannot be started is reported as a warning; the
// run then goes on without one.
void startJournal(RunState& state);

}  // namespace zoma

#endif  // ZOMA_DRIVER_JOURNAL_RUN_H_

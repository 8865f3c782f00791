#ifndef ZOMA_RECOVERY_RUN_JOURNAL_H_
#define ZOMA_RECOVERY_RUN_JOURNAL_H_

#include <string>

#include "journal/journal_format.h"

namespace zoma {

struct RunState;

// The run's journal as every part of recovery names it: its file, and the
// begin record that ties it to the script being run.

// The journal file as the run reaches it.
std::string runJournalFile();

// The begin record of this run: the main directory, the script's path, size
// and hash, the error file and the update number.
JournalRecord beginRecordOf(RunState& state);

}  // namespace zoma

#endif  // ZOMA_RECOVERY_RUN_JOURNAL_H_

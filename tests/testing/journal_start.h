#ifndef ZOMA_TESTING_JOURNAL_START_H_
#define ZOMA_TESTING_JOURNAL_START_H_

#include <gtest/gtest.h>

#include "journal/journal_file.h"
#include "journal/journal_format.h"

namespace zoma::testing {

// The begin record of the run of update number update (1 to 99): its script
// "update/UpdateNN.zom" and error file "update/ErrorsNN.zom".
JournalRecord beginRecordOf(int update);

// Starts journal with that record, as such a run does.
::testing::AssertionResult startJournal(JournalFile& journal, int update);

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_JOURNAL_START_H_

/*
 * Starts a journal for tests with a begin record built from the update number alone, and reports a
 * failed start with the journal's own error text.
 */
#include "testing/journal_start.h"

#include <cstdio>
#include <string>

namespace zoma::testing {

JournalRecord beginRecordOf(int update) {
  // Room for two digits and the terminating null: 7 gives update/Update07.zom.
  char number[3];
  std::snprintf(number, sizeof number, "%02d", update);
  JournalRecord begin;
  begin.type = JournalRecord::kBegin;
  begin.path = std::string("update/Update") + number + ".zom";
  begin.errors = std::string("update/Errors") + number + ".zom";
  begin.updateNumber = update;
  return begin;
}

::testing::AssertionResult startJournal(JournalFile& journal, int update) {
  FsStatus error;
  if (journal.start(beginRecordOf(update), error)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the journal did not start: " << error.text();
}

}  // namespace zoma::testing

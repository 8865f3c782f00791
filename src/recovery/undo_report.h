#ifndef ZOMA_RECOVERY_UNDO_REPORT_H_
#define ZOMA_RECOVERY_UNDO_REPORT_H_

#include <string>
#include <vector>

#include "journal/journal_format.h"
#include "journal/rollback.h"
#include "journal/undo_survey.h"

namespace zoma {

// The update an undo is about, as the user is told of it.
struct UndoSubject {
  const JournalRecord* begin = nullptr;   // the journal's first record
  const JournalRecord* finish = nullptr;  // how the update ended; null when it did not
  bool undoBegun = false;                 // an earlier undo did not finish
  std::string collection;                 // the main directory's absolute path
  bool errorFileThere = false;            // the update's error file is there to remove
};

// What the undo will do, as the user reads it before agreeing: the update,
// the collection, the paths it puts back, removes and makes, and those changed
// since, which it keeps; on standard output, ending with an empty line.
void describeUndo(const UndoSubject& subject, const UndoSurvey& survey);

// After the undo: each change changed since, kept or not taken back, by path
// (disk paths begin with base, which is left out), and how to go on. failed
// changes could not be taken back; the journal then stays in journalDirectory.
void reportUndo(const std::vector<Leftover>& leftovers, int failed, const std::string& base,
                const std::string& journalDirectory);

}  // namespace zoma

#endif  // ZOMA_RECOVERY_UNDO_REPORT_H_

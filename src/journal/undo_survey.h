#ifndef ZOMA_JOURNAL_UNDO_SURVEY_H_
#define ZOMA_JOURNAL_UNDO_SURVEY_H_

#include <string>
#include <vector>

#include "journal/journal_format.h"

namespace zoma {

class Disk;

// What an undo of a journal would do, counted by path (a path that the update
// changed in several groups, or that the journal names in other letter case
// where names fold case, counts once), judged from the journal and what the
// collection holds now. Nothing is changed.
struct UndoSurvey {
  int filesPutBack = 0;          // files the update replaced or removed
  int filesRemoved = 0;          // files it brought
  int directoriesRemoved = 0;    // directories it made
  int directoriesMadeAgain = 0;  // directories it removed
  // Files changed since the update (journal paths), each with the name its
  // version will be kept under (journal path); in journal order.
  std::vector<std::string> changedSince;
  std::vector<std::string> savedAs;
  // Directories the update made that hold files it did not bring: they stay.
  std::vector<std::string> directoriesKept;
};

// base is put before every journal path to give the disk's path (rollBack);
// foldsCase: names that differ only in letter case are one.
UndoSurvey surveyUndo(Disk& disk, const Journal& journal, const std::string& base, bool foldsCase);

}  // namespace zoma

#endif  // ZOMA_JOURNAL_UNDO_SURVEY_H_

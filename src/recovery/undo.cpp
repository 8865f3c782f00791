#include "recovery/undo.h"

#include <cstdio>
#include <string>
#include <vector>

#include "fs/disk.h"
#include "fs/path/path_text.h"
#include "fs/sync_plan.h"
#include "journal/journal_file.h"
#include "journal/journal_format.h"
#include "journal/rollback.h"
#include "journal/undo_survey.h"
#include "platform/working_directory.h"
#include "recovery/undo_report.h"
#include "run/dialogue.h"
#include "run/interrupt_notice.h"
#include "run/late_warnings.h"
#include "run/run_lock.h"

namespace zoma {
namespace {

// Where the journal is, from the main directory ("") or from the update
// directory ("../").
bool findJournal(Disk& disk, std::string& base) {
  for (const char* candidate : {"", "../"}) {
    std::string directory = std::string(candidate) + kJournalDirName;
    if (disk.status(directory.c_str(), false).kind == EntryKind::kDirectory) {
      base = candidate;
      return true;
    }
  }
  return false;
}

Outcome stop(const std::string& text, int status) {
  sayLine(stderr, text.c_str());
  return Outcome::stop(status);
}

bool readJournal(Disk& disk, const std::string& path, Journal& journal, std::string& problem) {
  std::string text;
  FsStatus error;
  if (readWholeFile(disk, path.c_str(), text, INT64_MAX, &error)) return decodeJournal(text, journal, problem);
  problem = std::string("it cannot be read (") + describeFsError(error.kind()) + ")";
  return false;
}

// The main directory's absolute path, seen from workingDirectory.
std::string collectionPath(const std::string& workingDirectory, const std::string& base) {
  std::string here = workingDirectory.empty() ? zoma::workingDirectory() : workingDirectory;
  if (here.empty()) return base.empty() ? "." : "..";
  if (base.empty()) return here;
  return directoryOf(here);
}

// Stops, nothing changed, when the journal directory cannot take the mark of
// an undo; every check that can refuse comes before the question.
Outcome checkMarkable(Disk& disk, const JournalPlace& place, const JournalRecord* finish, bool begun) {
  FsStatus error = markUndo(disk, place, finish);
  if (error == FsError::kNone) {
    FsStatus left = begun ? FsStatus() : disk.removeFile(place.undoMark().c_str());
    // Left in place, the mark would make the next run refuse the journal.
    if (left != FsError::kNone) addLateWarning("remove ``" + place.undoMark() + "''", left.kind());
    return Outcome::goOn();
  }
  return stop("Error: Could not write in ``" + place.directory() + "'': " + describeFsError(error.kind()) +
           ".\nNothing was changed.",
       255);
}

// Reads the journal and tells the user what the undo will do; stops when there
// is nothing to undo or the journal cannot be trusted.
Outcome inspect(Disk& disk, const JournalPlace& place, Journal& journal) {
  if (ranWithoutJournal(disk, place))
    return stop("Nothing to undo: the last update ran without its journal, so it cannot be undone.",
                kExitNothingToUndo);
  if (journalNeverStarted(disk, place.directory())) {
    FsStatus left = removeJournalDirectory(disk, place.directory());
    if (left != FsError::kNone) addLateWarning("remove ``" + place.directory() + "''", left.kind());
    return stop("Nothing to undo: the last update was stopped before it changed anything.", kExitNothingToUndo);
  }
  std::string problem;
  if (!readJournal(disk, place.file(), journal, problem)) {
    return stop("Error: The journal ``" + place.file() + "'' is damaged: " + problem +
                    ".\nNothing was changed. It cannot be undone; check the collection by hand.",
                kExitFailure);
  }
  return Outcome::goOn();
}

// Stores the removal of path: the error file's before the journal goes
// (a journal that is gone can no longer take it away), the journal
// directory's before the undo is reported (rollBack stored the rest). A
// failure changes nothing of the outcome, and is only told at the end: the
// undo itself is on the device, and a journal that comes back after a power
// loss names changes already taken back, which a second undo passes over.
void storeRemoval(Disk& disk, const std::string& path) {
  std::string directory = directoryOf(path);
  SyncPlan plan(disk, disk.syncReach(directory.c_str()), directory);
  plan.noteEntryOf(path);
  std::string failed;
  FsStatus error = plan.store(failed);
  if (error != FsError::kNone) addLateWarning("store the removal of ``" + failed + "''", error.kind());
}

// Once the user agreed: takes every change of the journal back, newest first,
// and says what came of it.
Outcome takeBack(Disk& disk, const std::string& base, const JournalPlace& place, const Journal& journal,
                 const UndoSubject& subject) {
  const JournalRecord& begin = *subject.begin;
  // The journal is cut as its changes are taken back: the mark keeps saying
  // what the update was, and that its undo has begun.
  if (!subject.undoBegun) {
    Outcome marked = checkMarkable(disk, place, subject.finish, true);
    if (marked.stops()) return marked;
  }
  armInterruptNotice(Interruption::kUndo);
  // A finished update's directory may be gone; its script goes back there.
  std::string script = base + begin.path;
  std::string workDir(parentPart(script));
  // Where it cannot be made, putting the script back fails and is reported.
  if (disk.status(workDir.c_str(), false).kind == EntryKind::kMissing) {
    FsStatus made = disk.makeDirectory(workDir.c_str());
    if (made != FsError::kNone) addLateWarning("make the directory ``" + workDir + "''", made.kind());
  }
  std::vector<Leftover> leftovers;
  int failed = rollBack(disk, journal, 0, base, place.file(), &leftovers);
  if (failed == 0) {
    FsStatus left = disk.removeFile((base + begin.errors).c_str());
    if (left != FsError::kNone && left != FsError::kNotFound)
      addLateWarning("remove ``" + base + begin.errors + "''", left.kind());
    storeRemoval(disk, base + begin.errors);
    // An update directory made for the update alone goes too, when the
    // update has left nothing in it.
    bool madeForIt = disk.status(place.updateMadeMark().c_str(), false).kind == EntryKind::kRegular;
    // The update is taken back whole; a journal left could only be undone again, to no effect.
    left = removeJournalDirectory(disk, place.directory());
    if (left != FsError::kNone) addLateWarning("remove ``" + place.directory() + "''", left.kind());
    if (madeForIt && disk.removeDirectory(workDir.c_str()) == FsError::kNone) storeRemoval(disk, workDir);
    storeRemoval(disk, place.directory());
  }
  disarmInterruptNotice();
  reportUndo(leftovers, failed, base, place.directory());
  return Outcome::stop(failed > 0 ? kExitFailure : kExitSuccess);
}

// The undo, up to its stop.
Outcome undoSteps(Disk& disk, bool lock, const std::string& workingDirectory) {
  std::string base;
  if (!findJournal(disk, base)) {
    return stop(std::string("Nothing to undo: no update is recorded here (``") + kJournalDirName +
                    "'' is in neither this directory nor its parent).",
                kExitNothingToUndo);
  }
  // The main directory, which holds the journal, is locked.
  Outcome outcome = lock ? lockCollection(base.empty() ? "." : "..", false) : Outcome::goOn();
  if (outcome.stops()) return outcome;
  JournalPlace place(base);
  Journal journal;
  if ((outcome = inspect(disk, place, journal)).stops()) return outcome;
  const JournalRecord& begin = journal.records.front();
  JournalRecord markedFinish;
  UndoSubject subject;
  subject.begin = &begin;
  subject.undoBegun = undoBegun(disk, place, markedFinish);
  if (subject.undoBegun) subject.finish = markedFinish.type == JournalRecord::kFinish ? &markedFinish : nullptr;
  else if (journal.finished()) subject.finish = &journal.records.back();
  subject.collection = collectionPath(workingDirectory, base);
  subject.errorFileThere = disk.status((base + begin.errors).c_str(), false).kind == EntryKind::kRegular;
  describeUndo(subject, surveyUndo(disk, journal, base, foldsCase(disk, base.empty() ? "." : "..")));
  if ((outcome = checkMarkable(disk, place, subject.finish, subject.undoBegun)).stops()) return outcome;
  Reply reply = askOwnQuestion();
  if (reply != Reply::kYes) return Outcome::stop(reply == Reply::kNo ? kExitSuccess : kExitFailure);
  return takeBack(disk, base, place, journal, subject);
}

}  // namespace

Outcome runUndo(Disk& disk, bool lock, const std::string& workingDirectory) {
  Outcome outcome = undoSteps(disk, lock, workingDirectory);
  tellLateWarnings();
  return outcome;
}

}  // namespace zoma

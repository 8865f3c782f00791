/*
 * Puts an undo into words, before the user agrees to it and after it has run. The first text is
 * built from the survey's counts and path lists, so it foretells; the second is built from what
 * the rollback left over, so it tells what happened. Both quote paths through one helper and
 * change nothing on the disk. Errors go to standard error, the rest to standard output.
 */
#include "recovery/undo_report.h"

#include <cstdio>

#include "fs/disk.h"
#include "platform/working_directory.h"
#include "run/dialogue.h"

namespace zoma {
namespace {

std::string quoted(const std::string& path) { return "``" + systemPathText(path) + "''"; }

std::string howItEnded(const JournalRecord* finish) {
  if (finish == nullptr) return "was interrupted";
  return finish->numbers[0] == 0 ? "completed successfully" : "completed with errors";
}

// Prints nothing for an empty list, not even the head. When beside is given it is read at the same
// index as paths, so it must hold at least as many entries, in the same order.
void listPaths(const char* head, const std::vector<std::string>& paths, const std::vector<std::string>* beside) {
  if (paths.empty()) return;
  sayLine(stdout, head);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string row = "  " + quoted(paths[i]);
    if (beside != nullptr) row += " as " + quoted((*beside)[i]);
    sayLine(stdout, row.c_str());
  }
}

// Names the step that failed, which is the reverse of the recorded change: a kMkdir record, for
// example, gives "remove the directory". The result has to read on after "Could not ".
std::string failedChange(const Leftover& leftover) {
  std::string path = quoted(leftover.path);
  switch (leftover.type) {
    case JournalRecord::kAbsent: return "remove " + path;
    case JournalRecord::kKeep: return "put back " + path;
    case JournalRecord::kMkdir: return "remove the directory " + path;
    case JournalRecord::kRmdir: return "make the directory " + path + " again";
    default: return "take back the change of " + path;
  }
}

}  // namespace

void describeUndo(const UndoSubject& subject, const UndoSurvey& survey) {
  // Two digits at least: 7 becomes "07" and 123 stays "123". Sixteen bytes hold any 32-bit int
  // with its sign and the closing null.
  char number[16];
  std::snprintf(number, sizeof number, "%02d", subject.begin->updateNumber);
  std::string text = "The last update, #" + std::string(number) + " (" + quoted(subject.begin->path) + "), " +
                     howItEnded(subject.finish);
  text += subject.undoBegun ? "; an undo of it did not finish." : ".";
  sayLine(stdout, text.c_str());
  text = "Undo puts the collection " + quoted(subject.collection) + " back as it was before that update:";
  sayLine(stdout, text.c_str());
  text = "  files put back as they were: " + std::to_string(survey.filesPutBack) +
         ", files removed: " + std::to_string(survey.filesRemoved) + ",";
  sayLine(stdout, text.c_str());
  text = "  directories removed: " + std::to_string(survey.directoriesRemoved) +
         ", created again: " + std::to_string(survey.directoriesMadeAgain);
  // This ends the sentence begun with the file counts, whose lines end in commas, so one of the
  // two endings is always needed.
  text += subject.errorFileThere ? ", and " + quoted(subject.begin->errors) + " removed." : ".";
  sayLine(stdout, text.c_str());
  listPaths("Changed since the update, these files are kept under a new name beside them:", survey.changedSince,
            &survey.savedAs);
  listPaths("These directories stay, as they hold files that the update did not bring:", survey.directoriesKept,
            nullptr);
  lineEnd(stdout);
}

void reportUndo(const std::vector<Leftover>& leftovers, int failed, const std::string& base,
                const std::string& journalDirectory) {
  if (failed == 0) sayLine(stdout, "The update was undone.");
  // Noted during the loop so that each piece of advice comes once, after all the rows, however
  // many rows call for it.
  bool setAside = false, kept = false;
  // The rollback went newest first; the user reads them in the journal's order.
  for (auto it = leftovers.rbegin(); it != leftovers.rend(); ++it) {
    const Leftover& leftover = *it;
    std::string text;
    if (leftover.kind == Leftover::kSetAside) {
      setAside = true;
      // savedAs is a disk path and loses its base here: with base "../", "../a/b" is shown as
      // "a/b". The leftover's own path is printed without a cut.
      text = "Changed since the update: " + quoted(leftover.path) + "; your version is now " +
             quoted(leftover.savedAs.substr(base.size())) + ".";
      sayLine(stdout, text.c_str());
    } else if (leftover.kind == Leftover::kDirectoryKept) {
      kept = true;
      text = "Left in place: " + quoted(leftover.path) + ", which holds files that the update did not bring.";
      sayLine(stdout, text.c_str());
    } else {
      // An entry of another kind in the way is the user's, and stays.
      const char* why =
          leftover.error == FsError::kExists ? "something else is in its place" : describeFsError(leftover.error.kind());
      text = "Error: Could not " + failedChange(leftover) + ": " + why + ".";
      sayLine(stderr, text.c_str());
    }
  }
  if (setAside) sayLine(stdout, "Compare your versions with the files put back and keep what you need.");
  if (kept) sayLine(stdout, "Remove what is left in place once you no longer need it.");
  // The count passed in decides this, not the rows above: files set aside and directories kept do
  // not by themselves make an undo a failed one.
  if (failed == 0) return;
  std::string text = std::to_string(failed) + " changes could not be taken back; the journal stays in " +
                     quoted(journalDirectory) + " so that undo can be tried again.";
  sayLine(stderr, text.c_str());
  sayLine(stderr, "Mend the cause, then run zoma-update --undo again.");
}

}  // namespace zoma

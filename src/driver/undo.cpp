/*
 * Takes the last update back with the help of its journal. runUndo looks for the journal, takes
 * the lock, decodes the records, tells the user what would change and asks, and only after a yes
 * hands the records to rollBack. Paths in the journal are relative to the main directory, so the
 * base found at the start goes before each of them. Every way through runUndo ends the process,
 * and after a rollback the journal is removed only if no change failed.
 */
#include "driver/undo.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/dialogue.h"
#include "driver/run_lock.h"
#include "fs/disk.h"
#include "journal/journal_format.h"
#include "journal/journal_file.h"
#include "journal/rollback.h"

namespace zoma {
namespace {

// Where the journal is: from the main directory or from the update directory.
struct FoundJournal {
  std::string base;       // put before the journal's paths
  std::string directory;  // the journal directory
  std::string file;       // the journal file
};

bool findJournal(Disk& disk, FoundJournal& place) {
  // The working directory is tried before its parent. The second base carries its own slash, so
  // paths can simply be appended: "../" and "DOCUMENTS/a.txt" give "../DOCUMENTS/a.txt".
  for (const char* base : {"", "../"}) {
    std::string directory = std::string(base) + kJournalDirName;
    if (disk.status(directory.c_str(), false).kind == EntryKind::kDirectory) {
      place = {base, directory, directory + "/" + kJournalFileName};
      return true;
    }
  }
  return false;
}

[[noreturn]] void stop(const std::string& text, int status) {
  sayLine(stderr, text.c_str());
  std::exit(status);
}

bool readJournal(Disk& disk, const std::string& path, Journal& journal, std::string& problem) {
  std::string text;
  if (readWholeFile(disk, path.c_str(), text)) return decodeJournal(text, journal, problem);
  // Worded as the end of a sentence: runUndo prints it after "is damaged: ".
  problem = "it cannot be read";
  return false;
}

bool present(Disk& disk, const std::string& path) {
  // Links are not followed, so a link whose target is gone still counts as present.
  return disk.status(path.c_str(), false).kind != EntryKind::kMissing;
}

// What the undo will do, as the user reads it before agreeing: the changes
// that are still there to take back.
void describe(Disk& disk, const Journal& journal, const std::string& base) {
  int restored = 0, removed = 0, dirsRemoved = 0, dirsCreated = 0;
  for (const JournalRecord& record : journal.records) {
    std::string path = base + record.path;
    // A kept file lies in the journal directory under its number alone: the one with number 12 is
    // named 12. The name has a meaning for kKeep records only.
    std::string kept = base + kJournalDirName + "/" + std::to_string(record.numbers[0]);
    restored += record.type == JournalRecord::kKeep && present(disk, kept);
    removed += record.type == JournalRecord::kAbsent && present(disk, path);
    dirsRemoved += record.type == JournalRecord::kMkdir && present(disk, path);
    // The test is reversed here: a directory the update removed needs creating only while it is
    // missing. After an undo that got halfway, the counts therefore cover just what remains.
    dirsCreated += record.type == JournalRecord::kRmdir && !present(disk, path);
  }
  // The first record carries the update's number, its script's path and the name of its error
  // file. front() needs a journal with at least one record.
  const JournalRecord& begin = journal.records.front();
  char number[16];
  std::snprintf(number, sizeof number, "%02d", begin.updateNumber);
  // finished() has to be asked first, because only in a finished journal does the last record tell
  // how the update ended; 0 there means no errors.
  std::string how = !journal.finished()                     ? "was interrupted"
                    : journal.records.back().numbers[0] == 0 ? "completed successfully"
                                                             : "completed with errors";
  std::string text = "The last update, #" + std::string(number) + " (``" + begin.path + "''), " + how + ".";
  sayLine(stdout, text.c_str());
  sayLine(stdout, "Undo puts the collection back as it was before that update:");
  text = "  files put back as they were: " + std::to_string(restored) + ", files removed: " +
         std::to_string(removed) + ",";
  sayLine(stdout, text.c_str());
  text = "  directories removed: " + std::to_string(dirsRemoved) + ", created again: " + std::to_string(dirsCreated) +
         ", and ``" + begin.errors + "'' removed.";
  sayLine(stdout, text.c_str(), 2);
}

}  // namespace

void runUndo(Disk& disk, bool lock) {
  FoundJournal place;
  if (!findJournal(disk, place)) {
    stop(std::string("Nothing to undo: no update is recorded here (``") + kJournalDirName +
             "'' is in neither this directory nor its parent).",
         1);
  }
  // Locking comes before the journal is read or cleared away, so the records described to the user
  // are read under the lock.
  if (lock) lockCollection(place.base.empty() ? "." : "..", false);  // the main directory, which holds the journal
  // Tested ahead of readJournal, so that an update stopped this early gets its own message and
  // status 1, whatever decoding its file would give.
  if (journalNeverStarted(disk, place.directory)) {
    removeJournalDirectory(disk, place.directory);
    stop("Nothing to undo: the last update was stopped before it changed anything.", 1);
  }
  Journal journal;
  std::string problem;
  if (!readJournal(disk, place.file, journal, problem)) {
    stop("Error: The journal ``" + place.file + "'' is damaged: " + problem +
             ".\nNothing was changed. It cannot be undone; check the collection by hand.",
         255);
  }
  const JournalRecord& begin = journal.records.front();
  describe(disk, journal, place.base);
  askToContinue(stdout);
  // Declining leaves the journal in place, and undo can be asked for again later.
  if (!readAnswer(true)) std::exit(0);
  // A finished update's directory may be gone; its script goes back there.
  std::string script = place.base + begin.path;
  // Cuts the script's name off: "../update/Update07.zom" leaves "../update". The path must contain
  // a slash for this.
  std::string workDir = script.substr(0, script.rfind('/'));
  // The directory has to exist before rollBack starts, or the script would have nowhere to go.
  if (disk.status(workDir.c_str(), false).kind == EntryKind::kMissing) disk.makeDirectory(workDir.c_str());
  int failed = rollBack(disk, journal, 0, place.base, place.file);
  if (failed > 0) {
    stop(std::to_string(failed) + " changes could not be taken back; the journal stays in ``" + place.base +
             kJournalDirName + "'' so that undo can be tried again.",
         255);
  }
  disk.removeFile((place.base + begin.errors).c_str());
  // The journal goes last: if the process ends before this point, the next undo still finds it.
  removeJournalDirectory(disk, place.directory);
  sayLine(stdout, "The update was undone.");
  std::exit(0);
}

}  // namespace zoma

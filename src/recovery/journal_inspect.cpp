// The journal as a run finds it, before it changes anything: an interrupted
// run to resume, an update applied already, or a journal that stops the run.
#include "recovery/journal_inspect.h"

#include <ctime>
#include <string>

#include "fs/disk.h"
#include "journal/journal_file.h"
#include "journal/rollback.h"
#include "recovery/journal_questions.h"
#include "recovery/journal_stops.h"
#include "recovery/run_journal.h"
#include "run/late_warnings.h"
#include "run/run_state.h"
#include "run/shown_path.h"

namespace zoma {
namespace {

constexpr Permissions kErrorFileMode = 0664;
constexpr const char* kUndoItBack = "Run ``zoma-update --undo'' to take the interrupted update back.";

// Finds where the interrupted run stood: the start of the last group whose
// record reached the journal.
void findResumePoint(ResumePoint& resume) {
  const std::vector<JournalRecord>& records = resume.journal.records;
  resume.rollbackFrom = records.size();
  resume.journalBytes = resume.journal.length;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].type == JournalRecord::kKeep && records[i].numbers[0] >= resume.nextKept)
      resume.nextKept = records[i].numbers[0] + 1;
    if (records[i].type != JournalRecord::kItem) continue;
    resume.rollbackFrom = i;
    resume.journalBytes = resume.journal.offsets[i];
    resume.line = static_cast<int>(records[i].numbers[0]);
    resume.keyword = static_cast<int>(records[i].numbers[1]);
    resume.errorBytes = records[i].numbers[2];
    resume.errorCount = records[i].numbers[3];
  }
}

// True when the finished journal records a run that reached its finish (the
// finish is an item of its own, line 0), not one stopped before its first item.
bool ranToItsEnd(const Journal& journal) {
  for (const JournalRecord& record : journal.records)
    if (record.type == JournalRecord::kItem && record.numbers[0] == 0) return true;
  return false;
}

// When the finished run ended: its finish record's time, or else the time the
// journal file was last written (the finish is its last record).
std::time_t finishedAt(RunState& state, const Journal& journal) {
  const JournalRecord& finish = journal.records.back();
  if (finish.counted) return static_cast<std::time_t>(finish.numbers[2]);
  return state.disk.status(runJournalFile().c_str(), false).modified.seconds;
}

// True when path can be opened for appending after its first size bytes,
// which is all it holds: nothing changes.
bool appendable(Disk& disk, const char* path, FileSize size, FsStatus& error) {
  std::unique_ptr<OutputFile> out = disk.openToAppend(path, size, error);
  return out != nullptr && out->finish();
}

// Everything the resume will need, tried before the question: the error file
// as long as the journal says, and both it and the journal open to appending.
Outcome checkResumable(RunState& state) {
  const ResumePoint& resume = state.resume;
  const char* errorsName = state.errorsName.text();
  EntryStatus errors = state.errorDisk.status(errorsName, false);
  if (resume.errorBytes == 0 && errors.kind != EntryKind::kMissing && errors.kind != EntryKind::kRegular)
    return refuseJournal("cannot be followed: ``" + shownPath(state, errorsName) +
                             "'' cannot be created: something else is in its place.",
                  kUndoItBack);
  if (resume.errorBytes > 0 && (errors.kind != EntryKind::kRegular ||
                                static_cast<std::uint64_t>(errors.size) < resume.errorBytes))
    return refuseJournal("cannot be followed: ``" + shownPath(state, errorsName) + "'' is missing or shorter than it was.",
                  kUndoItBack);
  if (state.preview) return Outcome::goOn();
  FsStatus error;
  if (errors.kind == EntryKind::kRegular && !appendable(state.errorDisk, errorsName, errors.size, error))
    return refuseJournal("cannot be followed: ``" + shownPath(state, errorsName) + "'' cannot be written: " +
                             describeFsError(error.kind()) + ".",
                  "Mend the cause, then run the tool again, or run ``zoma-update --undo'' to take the update back.");
  Disk& own = state.journal->disk();
  std::string journal = runJournalFile();
  if (!appendable(own, journal.c_str(), own.status(journal.c_str(), false).size, error))
    return refuseJournal("cannot be written: " + std::string(describeFsError(error.kind())) + ".",
                         "Mend the cause, then run the tool again, or run ``zoma-update --undo'' to take the update "
                         "back.");
  return Outcome::goOn();
}

// True when the journal directory holds a journal to look at: not one of a
// run stopped while starting it, which changed nothing, nor one of a run
// that went on without it.
bool journalToRead(RunState& state) {
  JournalPlace place("../");
  return !ranWithoutJournal(state.disk, place) &&
         state.disk.status(place.file().c_str(), false).kind != EntryKind::kMissing &&
         !journalNeverStarted(state.disk, place.directory());
}

}  // namespace

Outcome inspectJournal(RunState& state) {
  if ((state.journal == nullptr && !state.preview) || !journalToRead(state)) return Outcome::goOn();
  std::string text, problem;
  ResumePoint& resume = state.resume;
  Journal& journal = resume.journal;
  const char* checkByHand = "Check the collection, then remove the directory ``../.zoma-journal'' to go on.";
  FsStatus error;
  if (!readWholeFile(state.disk, runJournalFile().c_str(), text, INT64_MAX, &error))
    return refuseJournal(std::string("cannot be read: ") + describeFsError(error.kind()) + ".", checkByHand);
  if (!decodeJournal(text, journal, problem)) return refuseJournal("is damaged: " + problem + ".", checkByHand);
  const JournalRecord& recorded = journal.records.front();
  JournalRecord marked;
  if (undoBegun(state.disk, JournalPlace("../"), marked))
    return refuseJournal("records an undo of ``" + recorded.path + "'' that did not finish.",
                  "Run ``zoma-update --undo'' again to finish taking that update back.");
  // The main directory's device and inode are not compared: a collection
  // copied to another drive, or brought back from a backup, in the middle of
  // an update is still the same collection, and its script decides.
  JournalRecord begin = beginRecordOf(state);
  bool thisScript = recorded.path == begin.path && recorded.numbers[2] == begin.numbers[2] &&
                    recorded.numbers[3] == begin.numbers[3];
  if (journal.finished()) {
    if (thisScript && ranToItsEnd(journal)) return askToApplyAgain(state, journal, finishedAt(state, journal));
    return Outcome::goOn();
  }
  if (!thisScript) {
    return refuseJournal("records an interrupted run of ``" + recorded.path + "'', not of this script.",
                  "Run ``zoma-update --undo'' to take that update back, or bring its script back to finish it.");
  }
  findResumePoint(resume);
  // Every check that can refuse comes before the question.
  Outcome outcome = checkResumable(state);
  if (outcome.stops() || (outcome = askToResume(state)).stops()) return outcome;
  resume.active = true;
  return Outcome::goOn();
}

void restoreInterruptedFinish(RunState& state) {
  std::string text, problem;
  Journal journal;
  JournalRecord marked;
  if ((state.journal == nullptr && !state.preview) ||
      state.disk.status(runJournalFile().c_str(), false).kind != EntryKind::kRegular ||
      ranWithoutJournal(state.disk, JournalPlace("../")) || undoBegun(state.disk, JournalPlace("../"), marked) ||
      !readWholeFile(state.disk, runJournalFile().c_str(), text) || !decodeJournal(text, journal, problem) ||
      journal.finished())
    return;
  std::size_t last = journal.records.size();
  while (last > 0 && journal.records[last - 1].type != JournalRecord::kItem) --last;
  if (last == 0 || journal.records[last - 1].numbers[0] != 0) return;
  // A preview takes it back in memory, leaving the journal as it is.
  int failed = rollBack(state.errorDisk, journal, last, "../", state.preview ? std::string() : runJournalFile());
  if (failed > 0 && state.preview) notePreviewTakeBack(failed);
  else if (failed > 0)
    addLateWarning("Could not take back " + changesText(failed) +
                   " of the interrupted filing of the script; the journal keeps them for the next run.");
}

namespace {

// The error file of a resumed run, after its first bytes bytes. A preview
// holds it in memory: those bytes are copied there.
std::unique_ptr<OutputFile> reopenErrors(RunState& state, std::uint64_t bytes, FsStatus& error) {
  const char* name = state.errorsName.text();
  // A run interrupted before its first record may not have created the file yet.
  if (bytes == 0) return state.errorDisk.createFile(name, kErrorFileMode, false, error);
  if (!state.preview) return state.errorDisk.openToAppend(name, static_cast<FileSize>(bytes), error);
  std::string earlier;
  if (!readWholeFile(state.errorDisk, name, earlier) || earlier.size() < bytes) return nullptr;
  std::unique_ptr<OutputFile> out = state.errorDisk.createFile(name, kErrorFileMode, false, error);
  if (out && !out->write(earlier.data(), static_cast<std::size_t>(bytes))) {
    error = out->error();
    return nullptr;
  }
  return out;
}

}  // namespace

Outcome openForResume(RunState& state) {
  const ResumePoint& resume = state.resume;
  TextFile& script = state.script;
  if (!script.open(state.scriptPath.text()))
    return refuseJournal("cannot be followed: the script cannot be opened.", kUndoItBack);
  // The loop reads the item's own line first.
  int skip = resume.line > 0 ? resume.line - 1 : state.scriptLineCount;
  for (int i = 0; i < skip && !script.isEOF(); ++i) script.readLine();
  FsStatus error;
  state.errorFile = reopenErrors(state, resume.errorBytes, error);
  if (!state.errorFile) {
    return refuseJournal("cannot be followed: ``" + shownPath(state, state.errorsName.text()) +
                             "'' is missing or shorter than it was.",
                  kUndoItBack);
  }
  return Outcome::goOn();
}

}  // namespace zoma

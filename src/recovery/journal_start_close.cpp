#include "recovery/journal_start_close.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "fs/overlay/overlay_disk.h"
#include "fs/switch_disk.h"
#include "journal/journal_file.h"
#include "journal/rollback.h"
#include "recovery/group_take_back.h"
#include "recovery/journal_questions.h"
#include "recovery/journal_stops.h"
#include "recovery/run_journal.h"
#include "run/dialogue.h"
#include "run/interrupt_notice.h"
#include "run/late_warnings.h"
#include "run/run_state.h"
#include "script/script_run.h"

namespace zoma {
namespace {

// The journal of a resumed run cannot be continued (its appending was tried
// before the question; this is a failure since).
Outcome stopOnJournal(RunState& state, FsError error) {
  std::string text = "Error: Could not write the journal ``" + runJournalFile() + "'': " + describeFsError(error) + ".";
  sayLine(stderr, text.c_str());
  leaveJournalForNextRun(state);
  return Outcome::stop(kExitFailure);
}

// Changes of the interrupted run's group in flight could not be taken back:
// running its items again could not be told from the first time, so the run
// stops before any, and the journal stays for the next run to try again.
Outcome stopOnTakeBack(RunState& state, int failed) {
  std::string text = "Error: Could not take back " + changesText(failed) + " of the interrupted run.";
  sayLine(stderr, text.c_str());
  leaveJournalForNextRun(state);
  return Outcome::stop(kExitFailure);
}

// Takes back the interrupted run's group in flight and goes on with its
// journal where that group started.
Outcome resumeJournal(RunState& state) {
  const ResumePoint& resume = state.resume;
  TakenBack taken = takeBackGroup(state, resume.journal, resume.rollbackFrom, {resume.journalBytes, resume.nextKept});
  if (taken.failed > 0) return stopOnTakeBack(state, taken.failed);
  return taken.resumed ? Outcome::goOn() : stopOnJournal(state, taken.error.kind());
}

// The journal of a new run cannot be started: the user may go on without it,
// every change then made at once, as the tool did before it had a journal.
Outcome goOnWithoutJournal(RunState& state, FsError error) {
  JournalFile& journal = *state.journal;
  state.journal = nullptr;
  // No journal of an earlier update may stay to be taken for this run's.
  bool cleared = leaveNoJournal(journal.disk(), journal.place());
  // Changes held already (an update archive's files) would reach the
  // collection only through a commit, which needs the journal.
  if (!cleared || state.staged->changeCount() > 0) {
    std::string text =
        "Error: Could not write the journal ``" + runJournalFile() + "'': " + describeFsError(error) + ".";
    sayLine(stderr, text.c_str());
    sayLine(stderr, "Nothing was changed. Without its journal an update could not be resumed or undone;");
    sayLine(stderr, "make room on the drive (or make the collection writable), then run the tool again.");
    return Outcome::stop(kExitFailure);
  }
  Reply reply = askToGoOnWithoutJournal(runJournalFile(), error);
  if (reply != Reply::kYes) {
    FsStatus left = journal.disk().removeFile(journal.place().withoutJournalMark().c_str());
    // Where the journal directory was removed, there is no mark.
    if (left != FsError::kNone && left != FsError::kNotFound) addLateWarning("remove ``" + journal.place().withoutJournalMark() + "''", left.kind());
    return Outcome::stop(reply == Reply::kNo ? kExitSuccess : kExitFailure);
  }
  // Held changes reach the collection only through a commit, which needs the
  // journal: each change is made at once instead.
  state.route->switchTo(state.errorDisk);
  armInterruptNotice(Interruption::kUpdateWithoutJournal);
  return Outcome::goOn();
}

}  // namespace

Outcome startJournal(RunState& state) {
  ResumePoint& resume = state.resume;
  if (state.preview) {
    // A preview shows the resume: the group in flight is taken back in memory.
    if (resume.active) notePreviewTakeBack(rollBack(state.errorDisk, resume.journal, resume.rollbackFrom, "../", std::string()));
    return Outcome::goOn();
  }
  if (state.journal == nullptr) return Outcome::goOn();
  // From here on the collection may change: an interruption says how to go on.
  armInterruptNotice(Interruption::kUpdate);
  if (resume.active) return resumeJournal(state);
  FsStatus error;
  if (state.journal->start(beginRecordOf(state), error)) return Outcome::goOn();
  disarmInterruptNotice();
  return goOnWithoutJournal(state, error.kind());
}

void closeJournal(RunState& state, int status) {
  disarmInterruptNotice();
  if (state.journal == nullptr || !state.journal->active()) return;
  JournalRecord finish;
  finish.type = JournalRecord::kFinish;
  finish.numbers[0] = static_cast<std::uint64_t>(status);
  finish.numbers[1] = state.run != nullptr ? static_cast<std::uint64_t>(state.run->errors.count()) : 0;
  finish.numbers[2] = static_cast<std::uint64_t>(std::time(nullptr));
  finish.counted = true;
  FsStatus error = state.journal->close(finish);
  if (error != FsError::kNone) addLateWarning("store the end of the journal ``" + runJournalFile() + "''", error.kind());
}

}  // namespace zoma

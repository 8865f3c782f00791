#include "recovery/journal_run.h"

#include <cstdint>
#include <cstdio>
#include <climits>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "fs/overlay/overlay_disk.h"
#include "fs/switch_disk.h"
#include "journal/direct_disk.h"
#include "journal/file_hash.h"
#include "journal/group_commit.h"
#include "journal/journal_file.h"
#include "journal/rollback.h"
#include "recovery/journal_questions.h"
#include "run/dialogue.h"
#include "run/interrupt_notice.h"
#include "run/late_warnings.h"
#include "run/run_state.h"
#include "run/shown_path.h"
#include "script/error_log.h"
#include "script/script_run.h"

namespace zoma {
namespace {

// The journal path of a path of the run ("../x" or a name in the update
// directory), written as stored; empty for one that is not in the collection.
std::string journalPathOfRun(const RunState& state, const char* path) {
  std::string_view text = path;
  bool inMain = text.rfind("../", 0) == 0;
  std::string absolute = state.mainDir + (inMain ? "/" : std::string("/") + kUpdateDirName + "/") +
                         std::string(text.substr(inMain ? 3 : 0));
  return journalPathOf(state.disk, state.mainDir, false, absolute);
}

// The size and FNV-1a 64 hash of the file path; those of no bytes where it
// cannot be read.
void hashFile(Disk& disk, const char* path, std::uint64_t& size, std::uint64_t& hash) {
  LeftBehind contents = contentsOf(disk, path);
  bool read = contents.kind == LeftBehind::kFile;
  size = read ? contents.size : 0;
  hash = read ? contents.hash : kFnvStart;
}

}  // namespace

std::string runJournalFile() { return JournalPlace("../").file(); }

JournalRecord beginRecordOf(RunState& state) {
  JournalRecord begin;
  begin.type = JournalRecord::kBegin;
  EntryStatus main = state.disk.status("..", true);
  begin.numbers[0] = main.device;
  begin.numbers[1] = main.inode;
  begin.path = journalPathOfRun(state, state.scriptPath.text());
  hashFile(state.disk, state.scriptPath.text(), begin.numbers[2], begin.numbers[3]);
  begin.errors = journalPathOfRun(state, state.errorsName.text());
  begin.updateNumber = state.updateNumber;
  return begin;
}

Outcome refuseJournal(const std::string& what, const char* howToGoOn) {
  std::string text = "Error: The journal ``" + runJournalFile() + "'' " + what;
  lineEnd(stderr);
  sayLine(stderr, text.c_str());
  sayLine(stderr, "Nothing was changed.");
  sayLine(stderr, howToGoOn);
  return Outcome::stop(kExitFailure);
}

Outcome outcomeOf(GroupEnd end) {
  return end == GroupEnd::kStopped ? Outcome::stop(kExitFailure) : Outcome::goOn();
}

void routeDirect(RunState& state, bool direct) {
  state.goingDirect = direct;
  if (direct) state.route->switchTo(*state.direct);
  else state.route->switchTo(*state.staged);
}

namespace {

JournalRecord itemRecord(int line, int keyword, const ErrorLog& errors) {
  JournalRecord record;
  record.type = JournalRecord::kItem;
  record.numbers[0] = static_cast<std::uint64_t>(line);
  record.numbers[1] = static_cast<std::uint64_t>(keyword);
  record.numbers[2] = errors.bytes();
  record.numbers[3] = static_cast<std::uint64_t>(errors.count());
  return record;
}

// Tells the two ways on after a stop that leaves the journal as it is, and
// lets go of the journal: the next run resumes it, or undoes it.
void leaveJournalForNextRun(RunState& state) {
  sayLine(stderr, "Mend the cause, then run zoma-update again to finish the update, or");
  sayLine(stderr, "zoma-update --undo to take it back.");
  state.journal = nullptr;
}

// Says that a commit failed past mending; the journal is left as it is, for
// the next run to resume.
GroupEnd stopOnCommit(RunState& state, const GroupCommit::Failure& failure) {
  std::string path = failure.path;
  if (path.rfind(state.mainDir + "/", 0) == 0) path = "../" + path.substr(state.mainDir.size() + 1);
  std::string text = "Error: Could not change ``" + path + "'': " + describeFsError(failure.error.kind()) + ".";
  lineEnd(stderr);
  sayLine(stderr, text.c_str());
  int line = static_cast<int>(state.group.start.numbers[0]);
  text = line > 0 ? "The update stopped at line " + std::to_string(line) + " of " + shownScript(state) + "."
                  : std::string("The update stopped while filing its script.");
  sayLine(stderr, text.c_str());
  // The journal stays as it is, without a finish: the next run resumes it.
  leaveJournalForNextRun(state);
  return GroupEnd::kStopped;
}

// The error file, whose length the journal's item records hold.
WrittenFile errorFileOf(const RunState& state) { return {state.errorFile.get(), state.errorsName.text()}; }

// Stores everything the run wrote so far on the device.
GroupEnd syncWritten(RunState& state) {
  std::string path;
  FsStatus error = state.direct->storeChanges(errorFileOf(state), path);
  if (error != FsError::kNone) return stopOnCommit(state, {path, error});
  return GroupEnd::kCommitted;
}

// Positions the script at the start of the group; kStopped when it cannot be
// reopened.
GroupEnd reopenScriptAtGroup(RunState& state) {
  int line = static_cast<int>(state.group.start.numbers[0]);
  state.script.close();
  if (!state.script.open(state.scriptPath.text()))
    return stopOnCommit(state, {state.scriptPath.text(), state.script.openError()});
  int skip = line > 0 ? line - 1 : state.scriptLineCount;
  for (int i = 0; i < skip && !state.script.isEOF(); ++i) state.script.readLine();
  state.run->currentKeyword = static_cast<int>(state.group.start.numbers[1]);
  state.run->skipLines = 0;
  return GroupEnd::kSetBack;
}

// Positions the script and the error log at the start of the group; kStopped
// when either cannot be reopened.
GroupEnd reopenAtGroup(RunState& state) {
  const JournalRecord& start = state.group.start;
  ScriptRun& run = *state.run;
  if (reopenScriptAtGroup(state) == GroupEnd::kStopped) return GroupEnd::kStopped;
  FsStatus error;
  // Records written since the group's start are written again; those before
  // it must have been stored.
  if (state.errorFile && !state.errorFile->finish())
    return stopOnCommit(state, {state.errorsName.text(), state.errorFile->error()});
  state.errorFile = state.errorDisk.openToAppend(state.errorsName.text(), static_cast<FileSize>(start.numbers[2]), error);
  if (!state.errorFile) return stopOnCommit(state, {state.errorsName.text(), error});
  run.errors.restart(state.errorFile.get(), static_cast<int>(start.numbers[3]), start.numbers[2]);
  return GroupEnd::kSetBack;
}

// Takes back the group in flight (the records of journal from index from
// on) and what it left unrecorded in the journal directory, and goes on
// appending to the journal after its first length bytes. Returns the number
// of changes that could not be taken back; resumed tells whether the journal
// could be continued (error says why not).
int takeBackGroup(RunState& state, const Journal& journal, std::size_t from, std::uint64_t length,
                  std::uint64_t nextKept, bool& resumed, FsStatus& error) {
  int failed = rollBack(state.errorDisk, journal, from, "../", runJournalFile());
  error = dropUnrecorded(state.errorDisk, state.journal->place(), nextKept);
  resumed = error == FsError::kNone && state.journal->resume(length, error);
  state.journal->setNextKept(nextKept);
  return failed;
}

// A commit failed: takes back what of the group reached the collection (the
// journal past length), and sets the run back to the group's first item, to
// make each change at once up to the item of line groupsAgainAt.
GroupEnd setBack(RunState& state, const GroupCommit::Failure& failure, std::uint64_t length, std::uint64_t nextKept,
                 int groupsAgainAt) {
  std::string text;
  Journal journal;
  std::string problem;
  if (!readWholeFile(state.errorDisk, runJournalFile().c_str(), text) || !decodeJournal(text, journal, problem))
    return stopOnCommit(state, failure);
  std::size_t from = 0;
  while (from < journal.records.size() && journal.offsets[from] < length) ++from;
  bool resumed = false;
  FsStatus error;
  if (takeBackGroup(state, journal, from, length, nextKept, resumed, error) > 0) return stopOnCommit(state, failure);
  if (!resumed) return stopOnCommit(state, {runJournalFile(), error});
  if (reopenAtGroup(state) == GroupEnd::kStopped) return GroupEnd::kStopped;
  state.groupsAgainAt = groupsAgainAt;
  routeDirect(state, true);
  // Its start is recorded afresh by the item that starts the run again.
  return GroupEnd::kSetBack;
}

// The item just run (or the finish) did what the overlay cannot foretell.
// Nothing of its group reached the collection: the held changes are dropped
// and the run set back to the group's first item, to hold the items before
// that one again and make that one change by change.
GroupEnd redoWithDisk(RunState& state) {
  Group& group = state.group;
  ErrorLog& errors = state.run->errors;
  state.directLine = group.lastLine;
  state.staged->clear();
  group.open = false;
  // The items before that one write the same records again: where that one
  // wrote none, the error file keeps them, and they are not written twice.
  if (errors.bytes() != group.last.numbers[2] || errors.missing() > 0) return reopenAtGroup(state);
  errors.replay(static_cast<int>(group.start.numbers[3]), group.start.numbers[2],
                static_cast<int>(group.last.numbers[3] - group.start.numbers[3]));
  return reopenScriptAtGroup(state);
}

// Where an item's line stands in the run: the finish (line 0) comes last.
long orderOf(int line) { return line == 0 ? LONG_MAX : line; }

// Commits the group held before the item of line next (kNoLine: after the
// finish), or sets the run back when that cannot be done as held.
GroupEnd commitBefore(RunState& state, int next) {
  Group& group = state.group;
  if (state.goingDirect) return syncWritten(state);
  if (!group.open) return GroupEnd::kCommitted;
  if (state.staged->doubted()) return redoWithDisk(state);
  group.open = false;
  std::uint64_t length = state.journal->length(), nextKept = state.journal->nextKept();
  GroupCommit::Failure failure;
  if (state.commit->commit(*state.staged, group.start, failure, errorFileOf(state))) return GroupEnd::kCommitted;
  return setBack(state, failure, length, nextKept, next);
}

// Commits the changes held before the first item (an update archive's
// files) on their own, recorded as the start of that item, so that no set
// back of a later group takes them back. A failure stops the run.
GroupEnd commitHeldBefore(RunState& state, const JournalRecord& start) {
  GroupCommit::Failure failure;
  if (state.commit->commit(*state.staged, start, failure, errorFileOf(state))) return GroupEnd::kCommitted;
  state.group.start = start;
  return stopOnCommit(state, failure);
}

// Makes the item that starts change by change, after what came before is on
// the device: the item is a group of its own.
GroupEnd startDirectItem(RunState& state, const JournalRecord& start) {
  if (syncWritten(state) == GroupEnd::kStopped) return GroupEnd::kStopped;
  state.group.start = start;
  state.journal->add(state.group.start);
  if (!state.journal->sync()) return stopOnCommit(state, {runJournalFile(), state.journal->error()});
  return GroupEnd::kCommitted;
}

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
  FsStatus error;
  if (resume.active) {
    bool resumed = false;
    int failed =
        takeBackGroup(state, resume.journal, resume.rollbackFrom, resume.journalBytes, resume.nextKept, resumed, error);
    if (failed > 0) return stopOnTakeBack(state, failed);
    return resumed ? Outcome::goOn() : stopOnJournal(state, error.kind());
  }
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

GroupEnd itemStarts(RunState& state, const GroupPolicy& policy, int line, int keyword, const ErrorLog& errors) {
  if (state.commit == nullptr) return GroupEnd::kCommitted;
  Group& group = state.group;
  JournalRecord start = itemRecord(line, keyword, errors);
  if (!state.goingDirect && !group.open && state.staged->changeCount() > 0 &&
      commitHeldBefore(state, start) == GroupEnd::kStopped)
    return GroupEnd::kStopped;
  if (!state.goingDirect && group.open && state.staged->doubted()) return redoWithDisk(state);
  if (state.goingDirect && state.groupsAgainAt != kNoLine && orderOf(line) >= orderOf(state.groupsAgainAt)) {
    if (syncWritten(state) == GroupEnd::kStopped) return GroupEnd::kStopped;
    state.groupsAgainAt = kNoLine;
    routeDirect(state, false);
  }
  group.lastLine = line;
  group.last = start;
  if (!state.goingDirect && line == state.directLine) {
    GroupEnd committed = commitBefore(state, line);
    if (committed != GroupEnd::kCommitted) return committed;
    state.directLine = kNoLine;
    state.groupsAgainAt = line == 0 ? kNoLine : line + 1;
    routeDirect(state, true);
  }
  // Every item made change by change is a group of its own.
  if (state.goingDirect) return startDirectItem(state, start);
  auto now = std::chrono::steady_clock::now();
  if (group.open) {
    ++group.items;
    bool due = now - group.since >= policy.duration || (policy.items > 0 && group.items >= policy.items) ||
               state.staged->changeCount() >= policy.changes ||
               (group.items % 64 == 0 && state.staged->heldBytes() >= policy.bytes);
    if (!due) return GroupEnd::kCommitted;
    GroupEnd committed = commitBefore(state, line);
    if (committed != GroupEnd::kCommitted) return committed;
  }
  group.open = true;
  group.start = start;
  group.since = now;
  group.items = 0;
  return GroupEnd::kCommitted;
}

GroupEnd commitGroup(RunState& state) {
  if (state.commit == nullptr) return GroupEnd::kCommitted;
  // The finish's group is the last; before it comes the finish.
  bool finish = state.group.start.numbers[0] == 0 && state.group.lastLine == 0;
  return commitBefore(state, finish ? kNoLine : 0);
}

}  // namespace zoma

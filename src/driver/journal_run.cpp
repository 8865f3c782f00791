#include "driver/journal_run.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "driver/dialogue.h"
#include "driver/run_state.h"
#include "fs/overlay_disk.h"
#include "journal/group_commit.h"
#include "journal/journal_file.h"
#include "journal/rollback.h"
#include "fs/switch_disk.h"
#include "journal/direct_disk.h"
#include "script/error_log.h"
#include "script/script_run.h"

namespace zoma {
namespace {

constexpr mode_t kErrorFileMode = 0664;

std::string journalFile() { return JournalPlace("../").file(); }

// The journal path of a path of the run ("../x" or a name in the update
// directory); empty for one that is not in the collection.
std::string journalPathOf(const char* path) {
  std::string text = path;
  if (text.rfind("../", 0) == 0) text.erase(0, 3);
  else text = std::string(kUpdateDirName) + "/" + text;
  return isSafeJournalPath(text) ? text : std::string();
}

// The size and FNV-1a 64 hash of the file path, read in blocks, so that a
// script of any length costs no memory; those of no bytes where it cannot be opened.
void hashFile(Disk& disk, const char* path, std::uint64_t& size, std::uint64_t& hash) {
  size = 0;
  hash = kFnvStart;
  FsError error;
  std::unique_ptr<InputFile> in = disk.openInput(path, error);
  char block[16384];
  for (ssize_t got; in && (got = in->readAt(block, sizeof block, static_cast<off_t>(size))) > 0;) {
    hash = fnv64(std::string_view(block, static_cast<std::size_t>(got)), hash);
    size += static_cast<std::uint64_t>(got);
  }
}

JournalRecord beginRecord(RunState& state) {
  JournalRecord begin;
  begin.type = JournalRecord::kBegin;
  EntryStatus main = state.disk.status("..", true);
  begin.numbers[0] = main.device;
  begin.numbers[1] = main.inode;
  begin.path = journalPathOf(state.scriptPath.text());
  hashFile(state.disk, state.scriptPath.text(), begin.numbers[2], begin.numbers[3]);
  begin.errors = journalPathOf(state.errorsName.text());
  begin.updateNumber = state.updateNumber;
  return begin;
}

JournalRecord itemRecord(int line, int keyword, const ErrorLog& errors) {
  JournalRecord record;
  record.type = JournalRecord::kItem;
  record.numbers[0] = static_cast<std::uint64_t>(line);
  record.numbers[1] = static_cast<std::uint64_t>(keyword);
  record.numbers[2] = errors.bytes();
  record.numbers[3] = static_cast<std::uint64_t>(errors.count());
  return record;
}

[[noreturn]] void refuseJournal(RunState& state, const std::string& what, const char* howToGoOn) {
  std::string text = "Error: The journal ``" + journalFile() + "'' " + what;
  lineEnd(stderr);
  sayLine(stderr, text.c_str());
  sayLine(stderr, "Nothing was changed.");
  sayLine(stderr, howToGoOn);
  stopRun(state, 255);
}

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

void askToResume(RunState& state) {
  char text[64];
  std::snprintf(text, sizeof text, "An interrupted run of update #%02d stopped ", state.updateNumber);
  std::string line = text;
  if (state.resume.line > 0) line += "at line " + std::to_string(state.resume.line) + " of ``";
  else line += "while filing ``";
  line += std::string(state.scriptPath.text()) + "''.";
  sayLine(stdout, line.c_str());
  sayLine(stdout, "The tool will take back what it did to the item in flight and finish the update.");
  askToContinue(stdout);
  if (!readAnswer(true)) stopRun(state, 0);
}

[[noreturn]] void stopOnCommit(RunState& state, const GroupCommit::Failure& failure) {
  std::string path = failure.path;
  if (path.rfind(state.mainDir + "/", 0) == 0) path = "../" + path.substr(state.mainDir.size() + 1);
  std::string text = "Error: Could not change ``" + path + "'': " + describeFsError(failure.error) + ".";
  lineEnd(stderr);
  sayLine(stderr, text.c_str());
  int line = static_cast<int>(state.group.start.numbers[0]);
  text = line > 0 ? "The update stopped at line " + std::to_string(line) + " of ``" + state.scriptPath.text() + "''."
                  : std::string("The update stopped while filing its script.");
  sayLine(stderr, text.c_str());
  sayLine(stderr, "Mend the cause, then run zoma-update again to finish the update, or");
  sayLine(stderr, "zoma-update --undo to take it back.");
  // The journal stays as it is, without a finish: the next run resumes it.
  state.journal = nullptr;
  stopRun(state, 255);
}

// Stores everything the run wrote so far on the device.
bool syncWritten(RunState& state) {
  FsError error = state.errorDisk.syncFileSystem(state.mainDir.c_str());
  if (error != FsError::kNone) stopOnCommit(state, {state.mainDir, error});
  return true;
}

// Positions the script and the error log at the start of the group.
void reopenAtGroup(RunState& state) {
  const JournalRecord& start = state.group.start;
  ScriptRun& run = *state.run;
  int line = static_cast<int>(start.numbers[0]);
  state.script.close();
  if (!state.script.open(state.scriptPath.text())) stopOnCommit(state, {state.scriptPath.text(), FsError::kIo});
  int skip = line > 0 ? line - 1 : state.scriptLineCount;
  for (int i = 0; i < skip && !state.script.isEOF(); ++i) state.script.readLine();
  FsError error = FsError::kNone;
  if (state.errorFile) state.errorFile->finish();
  state.errorFile = state.errorDisk.openToAppend(state.errorsName.text(), static_cast<off_t>(start.numbers[2]), error);
  if (!state.errorFile) stopOnCommit(state, {state.errorsName.text(), error});
  run.errors.restart(state.errorFile.get(), static_cast<int>(start.numbers[3]), start.numbers[2]);
  run.currentKeyword = static_cast<int>(start.numbers[1]);
  run.skipLines = 0;
}

// A commit failed: takes back what of the group reached the collection (the
// journal past length), and sets the run back to the group's first item, to
// go on making each change at once.
void setBack(RunState& state, const GroupCommit::Failure& failure, std::uint64_t length, std::uint64_t nextKept) {
  std::string text;
  Journal journal;
  std::string problem;
  if (!readWholeFile(state.errorDisk, journalFile().c_str(), text) || !decodeJournal(text, journal, problem))
    stopOnCommit(state, failure);
  std::size_t from = 0;
  while (from < journal.records.size() && journal.offsets[from] < length) ++from;
  if (rollBack(state.errorDisk, journal, from, "../", journalFile()) > 0) stopOnCommit(state, failure);
  dropUnrecorded(state.errorDisk, state.journal->place(), nextKept);
  FsError error;
  if (!state.journal->resume(length, error)) stopOnCommit(state, {journalFile(), error});
  state.journal->setNextKept(nextKept);
  reopenAtGroup(state);
  state.goingDirect = true;
  state.route->switchTo(*state.direct);
  // Its start is recorded afresh by the item that starts the run again.
}

}  // namespace

void inspectJournal(RunState& state) {
  if (state.journal == nullptr) return;
  std::string text;
  std::string path = journalFile();
  // A run stopped while starting its journal changed nothing: a new one replaces it.
  if (state.disk.status(path.c_str(), false).kind == EntryKind::kMissing ||
      journalNeverStarted(state.disk, std::string("../") + kJournalDirName))
    return;
  std::string problem;
  ResumePoint& resume = state.resume;
  const char* checkByHand = "Check the collection, then remove the directory ``../.zoma-journal'' to go on.";
  if (!readWholeFile(state.disk, path.c_str(), text)) refuseJournal(state, "cannot be read.", checkByHand);
  if (!decodeJournal(text, resume.journal, problem)) refuseJournal(state, "is damaged: " + problem + ".", checkByHand);
  if (resume.journal.finished()) return;
  JournalRecord begin = beginRecord(state);
  // The main directory's device and inode are not compared: a collection
  // copied to another drive, or brought back from a backup, in the middle of
  // an update is still the same collection, and its script decides.
  const JournalRecord& recorded = resume.journal.records.front();
  if (recorded.path != begin.path || recorded.numbers[2] != begin.numbers[2] ||
      recorded.numbers[3] != begin.numbers[3]) {
    refuseJournal(state, "records an interrupted run of ``" + recorded.path + "'', not of this script.",
                  "Run ``zoma-update --undo'' to take that update back, or bring its script back to finish it.");
  }
  findResumePoint(resume);
  // Every check that can refuse comes before the question.
  EntryStatus errors = state.errorDisk.status(state.errorsName.text(), false);
  if (resume.errorBytes > 0 && (errors.kind != EntryKind::kRegular ||
                                static_cast<std::uint64_t>(errors.size) < resume.errorBytes)) {
    refuseJournal(state, "cannot be followed: ``" + std::string(state.errorsName.text()) +
                             "'' is missing or shorter than it was.",
                  "Run ``zoma-update --undo'' to take the interrupted update back.");
  }
  askToResume(state);
  resume.active = true;
}

void restoreInterruptedFinish(RunState& state) {
  std::string text, problem;
  Journal journal;
  if (state.journal == nullptr || state.disk.status(journalFile().c_str(), false).kind != EntryKind::kRegular ||
      !readWholeFile(state.disk, journalFile().c_str(), text) || !decodeJournal(text, journal, problem) ||
      journal.finished())
    return;
  std::size_t last = journal.records.size();
  while (last > 0 && journal.records[last - 1].type != JournalRecord::kItem) --last;
  if (last == 0 || journal.records[last - 1].numbers[0] != 0) return;
  rollBack(state.errorDisk, journal, last, "../", journalFile());
}

void openForResume(RunState& state) {
  const ResumePoint& resume = state.resume;
  TextFile& script = state.script;
  if (!script.open(state.scriptPath.text())) {
    refuseJournal(state, "cannot be followed: the script cannot be opened.",
                  "Run ``zoma-update --undo'' to take the interrupted update back.");
  }
  // The loop reads the item's own line first.
  int skip = resume.line > 0 ? resume.line - 1 : state.scriptLineCount;
  for (int i = 0; i < skip && !script.isEOF(); ++i) script.readLine();
  FsError error;
  // A run interrupted before its first record may not have created the file yet.
  state.errorFile = resume.errorBytes == 0
                        ? state.errorDisk.createFile(state.errorsName.text(), kErrorFileMode, false, error)
                        : state.errorDisk.openToAppend(state.errorsName.text(), static_cast<off_t>(resume.errorBytes), error);
  if (!state.errorFile) {
    refuseJournal(state, "cannot be followed: ``" + std::string(state.errorsName.text()) +
                             "'' is missing or shorter than it was.",
                  "Run ``zoma-update --undo'' to take the interrupted update back.");
  }
}

void startJournal(RunState& state) {
  if (state.journal == nullptr) return;
  FsError error;
  ResumePoint& resume = state.resume;
  bool started;
  if (resume.active) {
    rollBack(state.errorDisk, resume.journal, resume.rollbackFrom, "../", journalFile());
    dropUnrecorded(state.errorDisk, state.journal->place(), resume.nextKept);
    started = state.journal->resume(resume.journalBytes, error);
    state.journal->setNextKept(resume.nextKept);
  } else {
    started = state.journal->start(beginRecord(state), error);
  }
  if (!started) {
    std::string text = "Error: Could not write the journal ``" + journalFile() + "'': " + describeFsError(error) + ".";
    sayLine(stderr, text.c_str());
    sayLine(stderr, "Nothing was changed. Without its journal an update could not be resumed or undone;");
    sayLine(stderr, "make room on the drive (or make the collection writable), then run the tool again.");
    state.journal = nullptr;
    stopRun(state, 255);
  }
}

bool itemStarts(RunState& state, const GroupPolicy& policy, int line, int keyword, const ErrorLog& errors) {
  if (state.commit == nullptr) return true;
  Group& group = state.group;
  auto now = std::chrono::steady_clock::now();
  if (state.goingDirect) {
    // Every item is a group of its own: its start is recorded once what came
    // before is on the device.
    if (!syncWritten(state)) return true;
    state.journal->add(itemRecord(line, keyword, errors));
    if (!state.journal->sync()) stopOnCommit(state, {journalFile(), state.journal->error()});
    group.start = itemRecord(line, keyword, errors);
    return true;
  }
  if (group.open) {
    ++group.items;
    bool due = now - group.since >= policy.duration || (policy.items > 0 && group.items >= policy.items) ||
               state.staged->changeCount() >= policy.changes ||
               (group.items % 64 == 0 && state.staged->heldBytes() >= policy.bytes);
    if (!due) return true;
    if (!commitGroup(state)) return false;
  }
  group.open = true;
  group.start = itemRecord(line, keyword, errors);
  group.since = now;
  group.items = 0;
  return true;
}

bool commitGroup(RunState& state) {
  Group& group = state.group;
  if (state.commit == nullptr) return true;
  if (state.goingDirect) return syncWritten(state);
  if (!group.open) return true;
  group.open = false;
  std::uint64_t length = state.journal->length(), nextKept = state.journal->nextKept();
  GroupCommit::Failure failure;
  if (state.commit->commit(*state.staged, group.start, failure)) return true;
  setBack(state, failure, length, nextKept);
  return false;
}

}  // namespace zoma

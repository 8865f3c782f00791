#include "driver/journal_run.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "driver/dialogue.h"
#include "driver/run_state.h"
#include "fs/journaling_disk.h"
#include "fs/rollback.h"

namespace zoma {
namespace {

std::string journalFile() { return std::string("../") + kJournalDirName + "/" + kJournalFileName; }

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
  begin.path = state.journal->journalPath(state.scriptPath.text());
  hashFile(state.disk, state.scriptPath.text(), begin.numbers[2], begin.numbers[3]);
  begin.errors = state.journal->journalPath(state.errorsName.text());
  begin.updateNumber = state.updateNumber;
  return begin;
}

[[noreturn]] void refuseJournal(RunState& state, const std::string& what, const char* howToGoOn) {
  std::string text = "Error: The journal ``" + journalFile() + "'' " + what;
  lineEnd(stderr);
  sayLine(stderr, text.c_str());
  sayLine(stderr, "Nothing was changed.");
  sayLine(stderr, howToGoOn);
  stopRun(state, 255);
}

// Finds where the interrupted run stood: the last item it started.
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
  if (!readWholeFile(state.disk, path.c_str(), text)) {
    refuseJournal(state, "cannot be read.", "Check the collection, then remove the directory ``../.zoma-journal'' to go on.");
  }
  if (!decodeJournal(text, resume.journal, problem)) {
    refuseJournal(state, "is damaged: " + problem + ".",
                  "Check the collection, then remove the directory ``../.zoma-journal'' to go on.");
  }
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
  askToResume(state);
  resume.active = true;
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
                        ? state.disk.createFile(state.errorsName.text(), 0664, false, error)
                        : state.disk.openToAppend(state.errorsName.text(), static_cast<off_t>(resume.errorBytes), error);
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
    rollBack(*state.journal, resume.journal, resume.rollbackFrom, "../", journalFile());
    started = state.journal->resume(resume.journalBytes, resume.nextKept, error);
  } else {
    started = state.journal->start(beginRecord(state), error);
  }
  if (!started) {
    std::string text = "Warning: Could not write the journal ``" + journalFile() + "''; this update cannot be";
    sayLine(stderr, text.c_str());
    sayLine(stderr, "resumed or undone.", 2);
  }
}

}  // namespace zoma

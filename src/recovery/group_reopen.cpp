#include "recovery/group_reopen.h"

#include "recovery/journal_stops.h"
#include "run/run_state.h"
#include "script/error_log.h"
#include "script/script_run.h"

namespace zoma {

namespace {

// Takes the error log back to start: the records held are dropped; where
// the file holds some of them (a commit that failed after writing them, or
// the finish, which closes the file before its group's commit), it is
// reopened cut to its length at start. kSetBack; kStopped, said why, when
// it cannot be.
GroupEnd dropOrCut(RunState& state, ErrorLog& errors, const JournalRecord& start) {
  int count = static_cast<int>(start.numbers[3]);
  if (state.errorFile && errors.dropHeld(count, start.numbers[2])) return GroupEnd::kSetBack;
  if (state.errorFile && !state.errorFile->finish())
    return stopOnCommit(state, {state.errorsName.text(), state.errorFile->error()});
  FsStatus error;
  state.errorFile = state.errorDisk.openToAppend(state.errorsName.text(), static_cast<FileSize>(start.numbers[2]), error);
  if (!state.errorFile) return stopOnCommit(state, {state.errorsName.text(), error});
  errors.restart(state.errorFile.get(), count, start.numbers[2]);
  return GroupEnd::kSetBack;
}

// The script reopened at the group's first item.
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

}  // namespace

GroupEnd reopenAtGroup(RunState& state) {
  const JournalRecord& start = state.group.start;
  if (reopenScriptAtGroup(state) == GroupEnd::kStopped) return GroupEnd::kStopped;
  // Records made since the group's start are made again, held as the
  // group's were; those before it must have been stored.
  ErrorLog& errors = state.run->errors;
  if (dropOrCut(state, errors, start) == GroupEnd::kStopped) return GroupEnd::kStopped;
  errors.hold(true);
  return GroupEnd::kSetBack;
}

}  // namespace zoma

#include "recovery/group_reopen.h"

#include "recovery/journal_stops.h"
#include "run/run_state.h"
#include "script/error_log.h"
#include "script/script_run.h"

namespace zoma {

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

GroupEnd reopenAtGroup(RunState& state) {
  const JournalRecord& start = state.group.start;
  if (reopenScriptAtGroup(state) == GroupEnd::kStopped) return GroupEnd::kStopped;
  // Records written since the group's start are written again; those before
  // it must have been stored.
  if (state.errorFile && !state.errorFile->finish())
    return stopOnCommit(state, {state.errorsName.text(), state.errorFile->error()});
  FsStatus error;
  state.errorFile = state.errorDisk.openToAppend(state.errorsName.text(), static_cast<FileSize>(start.numbers[2]), error);
  if (!state.errorFile) return stopOnCommit(state, {state.errorsName.text(), error});
  state.run->errors.restart(state.errorFile.get(), static_cast<int>(start.numbers[3]), start.numbers[2]);
  return GroupEnd::kSetBack;
}

}  // namespace zoma

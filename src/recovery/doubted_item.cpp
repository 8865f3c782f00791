#include "recovery/doubted_item.h"

#include "fs/overlay/overlay_disk.h"
#include "recovery/group_reopen.h"
#include "run/run_state.h"
#include "script/error_log.h"
#include "script/script_run.h"

namespace zoma {

GroupEnd redoWithDisk(RunState& state) {
  Group& group = state.group;
  ErrorLog& errors = state.run->errors;
  state.directLine = group.lastLine;
  state.staged->clear();
  group.open = false;
  // Where that one wrote records, or the file missed some, the file is cut
  // back to the group's start and every record written again.
  if (errors.bytes() != group.last.numbers[2] || errors.missing() > 0) return reopenAtGroup(state);
  errors.replay(static_cast<int>(group.start.numbers[3]), group.start.numbers[2],
                static_cast<int>(group.last.numbers[3] - group.start.numbers[3]));
  return reopenScriptAtGroup(state);
}

}  // namespace zoma

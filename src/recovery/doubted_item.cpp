#include "recovery/doubted_item.h"

#include "fs/overlay/overlay_disk.h"
#include "recovery/group_reopen.h"
#include "run/run_state.h"

namespace zoma {

GroupEnd redoWithDisk(RunState& state) {
  Group& group = state.group;
  state.directLine = group.lastLine;
  state.staged->clear();
  group.open = false;
  // The group's records are still held: they are made again, the doubted
  // item's by the disk.
  return reopenAtGroup(state);
}

}  // namespace zoma

#include "recovery/item_groups.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <string>

#include "fs/overlay/overlay_disk.h"
#include "journal/direct_disk.h"
#include "journal/group_commit.h"
#include "journal/journal_file.h"
#include "recovery/doubted_item.h"
#include "recovery/failed_commit.h"
#include "recovery/group_take_back.h"
#include "recovery/journal_stops.h"
#include "recovery/run_commits.h"
#include "recovery/run_journal.h"
#include "run/run_state.h"
#include "script/error_log.h"
#include "script/script_run.h"

namespace zoma {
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

// The error file, whose length the journal's item records hold.
// The records a held group made are written with the commit's first step.
WrittenFile errorFileOf(const RunState& state) {
  ErrorLog* errors = state.run != nullptr ? &state.run->errors : nullptr;
  return {state.errorFile.get(), state.errorsName.text(), [errors] {
            // A record that cannot be written is counted as missing.
            if (errors != nullptr) static_cast<void>(errors->writeHeld());
          }};
}

// Where an item's line stands in the run: the finish (line 0) comes last.
long orderOf(int line) { return line == 0 ? LONG_MAX : line; }

// Stores everything the run made change by change so far on the device.
GroupEnd syncWritten(RunState& state) {
  std::string path;
  FsStatus error = state.direct->storeChanges(errorFileOf(state), path);
  if (error != FsError::kNone) return stopOnCommit(state, {path, error});
  return GroupEnd::kCommitted;
}

// Commits the group held before the item of line next (kNoLine: after the
// finish), or sets the run back when that cannot be done as held; a run
// going change by change stores what it made instead.
GroupEnd commitBefore(RunState& state, int next) {
  Group& group = state.group;
  if (state.goingDirect) return syncWritten(state);
  if (!group.open) return GroupEnd::kCommitted;
  if (state.staged->doubted()) return redoWithDisk(state);
  group.open = false;
  JournalMark before = markOf(*state.journal);
  GroupCommit::Failure failure;
  if (state.commit->commit(*state.staged, group.start, failure, errorFileOf(state))) return GroupEnd::kCommitted;
  return FailedCommit(state, failure, before).setBack(next);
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

// A stretch of items made change by change after a set back ends at the
// item of line groupsAgainAt: once what they made is stored, items are held
// and grouped again from that one on.
GroupEnd endDirectStretch(RunState& state, int line) {
  if (state.groupsAgainAt == kNoLine || orderOf(line) < orderOf(state.groupsAgainAt)) return GroupEnd::kCommitted;
  if (syncWritten(state) == GroupEnd::kStopped) return GroupEnd::kStopped;
  state.groupsAgainAt = kNoLine;
  routeDirect(state, false);
  return GroupEnd::kCommitted;
}

// The item the overlay doubted comes again (state.directLine): the items
// held before it are committed, and it alone is made change by change.
GroupEnd startDoubtedItem(RunState& state, int line) {
  GroupEnd committed = commitBefore(state, line);
  if (committed != GroupEnd::kCommitted) return committed;
  state.directLine = kNoLine;
  state.groupsAgainAt = line == 0 ? kNoLine : line + 1;
  routeDirect(state, true);
  return GroupEnd::kCommitted;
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

// Adds the item that starts to the group held, or, once the group is due by
// policy, commits it and opens a new group at this item.
GroupEnd groupItem(RunState& state, const GroupPolicy& policy, int line, const JournalRecord& start) {
  Group& group = state.group;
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

}  // namespace

GroupEnd itemStarts(RunState& state, const GroupPolicy& policy, int line, int keyword, const ErrorLog& errors) {
  if (state.commit == nullptr) return GroupEnd::kCommitted;
  Group& group = state.group;
  JournalRecord start = itemRecord(line, keyword, errors);
  if (state.goingDirect) {
    if (endDirectStretch(state, line) == GroupEnd::kStopped) return GroupEnd::kStopped;
  } else if (!group.open && state.staged->changeCount() > 0) {
    if (commitHeldBefore(state, start) == GroupEnd::kStopped) return GroupEnd::kStopped;
  } else if (group.open && state.staged->doubted()) {
    return redoWithDisk(state);
  }
  group.lastLine = line;
  group.last = start;
  if (!state.goingDirect && line == state.directLine) {
    GroupEnd committed = startDoubtedItem(state, line);
    if (committed != GroupEnd::kCommitted) return committed;
  }
  // Every item made change by change is a group of its own.
  if (state.goingDirect) return startDirectItem(state, start);
  return groupItem(state, policy, line, start);
}

GroupEnd commitGroup(RunState& state) {
  if (state.commit == nullptr) return GroupEnd::kCommitted;
  // The finish's group is the last; before it comes the finish.
  bool finish = state.group.start.numbers[0] == 0 && state.group.lastLine == 0;
  return commitBefore(state, finish ? kNoLine : 0);
}

}  // namespace zoma

#ifndef ZOMA_RUN_GROUP_STATE_H_
#define ZOMA_RUN_GROUP_STATE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "journal/journal_format.h"
#include "script/keywords.h"

namespace zoma {

// Where the journal of a run stands, as RunState (run_state.h) keeps it: the
// point an interrupted run is resumed at, and the group of items held. The
// policy that reads and moves them is recovery/item_groups.h.

// Where a run that resumes an interrupted one picks up.
struct ResumePoint {
  bool active = false;
  int line = 1;                    // the item to run first; 0 is the finish
  int keyword = kNoKeyword;        // the keyword in force there
  std::uint64_t errorBytes = 0;    // the error file up to that item
  std::uint64_t errorCount = 0;
  std::uint64_t journalBytes = 0;  // the journal up to that item
  std::uint64_t nextKept = 1;
  std::size_t rollbackFrom = 0;    // the records of the group in flight
  Journal journal;
};

// When the changes of a group of items are committed: after duration, or
// once the held changes reach changes paths or bytes bytes, or (items > 0)
// after that many items. Syncs follow the run's duration, not its length.
struct GroupPolicy {
  std::chrono::milliseconds duration{1000};
  int items = 0;
  std::size_t changes = 4096;
  std::size_t bytes = 16u << 20;
};

// No line of the script: an item's lines start at 1, and 0 is the finish.
constexpr int kNoLine = -1;

// The group of items whose changes are held, not yet committed.
struct Group {
  bool open = false;
  JournalRecord start;  // the item record of its first item
  int lastLine = kNoLine;  // the item that runs now (0: the finish)
  JournalRecord last;      // that item's record: where the error file stood
  std::chrono::steady_clock::time_point since;
  int items = 0;
};

}  // namespace zoma

#endif  // ZOMA_RUN_GROUP_STATE_H_

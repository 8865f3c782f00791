#ifndef ZOMA_RUN_LATE_WARNINGS_H_
#define ZOMA_RUN_LATE_WARNINGS_H_

#include <string>
#include <vector>

#include "fs/disk.h"

namespace zoma {

// Failures the tool cannot act on where they happen (a mark that could not be
// removed, a journal whose last record did not reach the device, a change a
// preview could not take back in memory): none may pass unseen, so each is
// kept and told when the run or the undo ends, with its kind.

// Keeps a failure: what could not be done ("remove ``x''"), and why.
void addLateWarning(const std::string& what, FsError kind);
// Keeps the failure of a call of the disk: what could not be done to the
// path the status names ("remove" gives "remove ``<path>''"), and why.
// REQUIRES: !failure.ok().
void addLateWarning(const char* action, const FsStatus& failure);
// Keeps a failure told in a sentence of its own, without "Warning: ".
void addLateWarning(const std::string& sentence);

// "1 change", "2 changes".
std::string changesText(int count);

// After a preview took back in memory the group an interrupted run left in
// flight: keeps the warning that failed changes stayed (none for 0).
void notePreviewTakeBack(int failed);

// The lines kept so far, "Warning: Could not <what>: <kind>.", in order.
const std::vector<std::string>& lateWarnings();

// Writes every line kept to standard error, then forgets them.
void tellLateWarnings();

}  // namespace zoma

#endif  // ZOMA_RUN_LATE_WARNINGS_H_

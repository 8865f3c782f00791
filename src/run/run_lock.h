#ifndef ZOMA_RUN_RUN_LOCK_H_
#define ZOMA_RUN_RUN_LOCK_H_

#include <string>

#include "run/outcome.h"

namespace zoma {

// Locks the collection whose main directory is mainDirectory for the rest of
// the process, before anything of the collection is read: shared for a
// preview, so that previews may run side by side, exclusive for a run that
// changes the collection (update, resume, undo). When another run holds a lock
// that excludes this one, says so on standard error and stops with status 255,
// having written nothing. Where the file system cannot lock, warns and goes on
// without the lock. A main directory that cannot be opened is not locked; the
// checks that follow report it.
Outcome lockCollection(const char* mainDirectory, bool preview);

// The two lines that refuse a run while the process holder works on the
// collection, each ending in a newline; holder 0 when it is not known.
std::string lockRefusal(long holder);

}  // namespace zoma

#endif  // ZOMA_RUN_RUN_LOCK_H_

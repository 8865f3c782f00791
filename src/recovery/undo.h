#ifndef ZOMA_RECOVERY_UNDO_H_
#define ZOMA_RECOVERY_UNDO_H_

#include <string>

#include "run/outcome.h"

namespace zoma {

class Disk;

// zoma-update --undo: takes the last update back from its journal, run from the
// update directory or from the collection's main directory. Says what it will
// restore, in which collection, and what was changed since the update, and
// asks first. A file changed since is not destroyed: the user's version is
// kept beside it (journal/set_aside.h). Always stops: with kExitSuccess when
// undone (or when the user declined), kExitNothingToUndo when there is nothing
// to undo, kExitFailure when the collection is locked by another run, the
// journal cannot be trusted, at end of input at the question, or when a change
// could not be taken back (the journal then stays for another try).
// disk: the system's, or a disk of the tests' own; lock: whether to lock the
// collection (not on a disk of the tests' own); workingDirectory: the
// absolute path relative paths start from, the process's when empty.
Outcome runUndo(Disk& disk, bool lock, const std::string& workingDirectory);

}  // namespace zoma

#endif  // ZOMA_RECOVERY_UNDO_H_

#ifndef ZOMA_DRIVER_UNDO_H_
#define ZOMA_DRIVER_UNDO_H_

namespace zoma {

class Disk;

// zoma-update --undo: takes the last update back from its journal, run from the
// update directory or from the collection's main directory. Says what it will
// restore and asks first; exits with 0 when undone (or when the user declined),
// 1 when there is nothing to undo, 255 when the journal cannot be trusted or a
// change could not be taken back (the journal then stays for another try).
// disk: the system's, or a disk of the tests' own; lock: whether to lock the
// collection (not on a disk of the tests' own).
[[noreturn]] void runUndo(Disk& disk, bool lock);

}  // namespace zoma

#endif  // ZOMA_DRIVER_UNDO_H_

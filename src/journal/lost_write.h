#ifndef ZOMA_JOURNAL_LOST_WRITE_H_
#define ZOMA_JOURNAL_LOST_WRITE_H_

#include "journal/journal_format.h"

namespace zoma {

class Disk;

// True when the regular file path looks like what a power loss leaves of a
// file whose writes never reached the device, rather than a version someone
// made: it is empty, or it holds nothing but zero bytes and is no longer
// than what the change left (left, when known). A drive that lost a write
// leaves the file empty (FUSE drivers, and ext4 before it allocates the
// blocks) or cut short or zero-filled where the size reached the device
// before the data. Undo takes such a file back without keeping it: it holds
// nothing of anyone's.
//
// Conservative: a file cut short that still holds other bytes is taken for a
// later version and kept, as its bytes cannot be told from an edit.
bool damagedByLostWrite(Disk& disk, const char* path, const LeftBehind& left);

}  // namespace zoma

#endif  // ZOMA_JOURNAL_LOST_WRITE_H_

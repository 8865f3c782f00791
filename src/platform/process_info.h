#ifndef ZOMA_PLATFORM_PROCESS_INFO_H_
#define ZOMA_PLATFORM_PROCESS_INFO_H_

#include "fs/disk_types.h"

namespace zoma {

// What the system tells of the running process; none of it changes anything.

// The process's id, as the system numbers processes.
long processId();
// The owner and group a file the process creates gets (POSIX: the effective
// ids); 0 where the system has none.
OwnerId effectiveOwner();
OwnerId effectiveGroup();
// The permission bits a creation takes away (POSIX: the umask); 0 where the
// system has none.
Permissions creationMask();

}  // namespace zoma

#endif  // ZOMA_PLATFORM_PROCESS_INFO_H_

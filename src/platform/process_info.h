#ifndef ZOMA_PLATFORM_PROCESS_INFO_H_
#define ZOMA_PLATFORM_PROCESS_INFO_H_

#include <string>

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
// The program's name for messages, from the name it was started by
// (argv[0]): its last path name ("zoma-update"; on Windows without the
// directory of "C:\Tools\zoma-update.exe" and without ".exe"); empty when
// nothing is left.
std::string programNameOf(const char* startName);

}  // namespace zoma

#endif  // ZOMA_PLATFORM_PROCESS_INFO_H_

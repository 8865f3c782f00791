#ifndef ZOMA_FS_TEMP_FILE_H_
#define ZOMA_FS_TEMP_FILE_H_

#include <sys/types.h>

namespace zoma {

class PathText;

// Creates a new, empty file beside target (in target's directory) under a name no
// collection file uses: ".zoma-<pid>-<counter>.tmp". Writing a file there first and
// renaming it afterwards means a crash never leaves a half-written file under a
// real name. Returns the open descriptor (write only) and its path in tempPath,
// or -1 with errno set.
int createTempBeside(PathText& tempPath, const char* target, mode_t mode);

// Gives the complete file at from the name to, never replacing an existing entry.
// False with errno EEXIST when to exists; from is then left in place.
bool renameNoReplace(const char* from, const char* to);

}  // namespace zoma

#endif  // ZOMA_FS_TEMP_FILE_H_

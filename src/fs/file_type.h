#ifndef ZOMA_FS_FILE_TYPE_H_
#define ZOMA_FS_FILE_TYPE_H_

namespace zoma {

// True when path can be opened as a directory (one that cannot be listed counts
// as no directory). False for a null path.
bool isDirectory(const char* path);

// True when path exists and is a regular file, following symbolic links.
bool isRegularFile(const char* path);

}  // namespace zoma

#endif  // ZOMA_FS_FILE_TYPE_H_

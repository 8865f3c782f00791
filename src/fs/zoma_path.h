#ifndef ZOMA_FS_ZOMA_PATH_H_
#define ZOMA_FS_ZOMA_PATH_H_

namespace zoma {

class Disk;
class PathText;

// Resolves path, relative to the collection's main directory (the parent of the
// working directory), ignoring ASCII letter case; '/' and '\\' both separate.
// True when every component exists: outPath then holds ".." followed, for each
// component, by "/" and the entry's name as stored on disk. False, with outPath
// empty, for an empty path, a missing component, a directory that cannot be
// listed, or a result that would not fit a PathText. The entries "." and ".."
// never match, so a script path cannot leave the collection. Keeps nothing
// between calls: each component is one Disk::findEntry.
bool getZOMApath(Disk& disk, PathText& outPath, const char* path);

// True when a and b have equal length and equal bytes, ASCII letters compared
// without regard to case.
bool equalsIgnoringCase(const char* a, const char* b);

}  // namespace zoma

#endif  // ZOMA_FS_ZOMA_PATH_H_

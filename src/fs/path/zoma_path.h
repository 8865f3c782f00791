#ifndef ZOMA_FS_PATH_ZOMA_PATH_H_
#define ZOMA_FS_PATH_ZOMA_PATH_H_

namespace zoma {

class Disk;
class PathText;
struct EntryStatus;

// Resolves path, relative to the collection's main directory (the parent of the
// working directory), ignoring ASCII letter case; '/' and '\\' both separate.
// True when every component exists: outPath then holds ".." followed, for each
// component, by "/" and the entry's name as stored on disk. False, with outPath
// empty, for an empty path, a missing component, a directory that cannot be
// listed, or a result that would not fit a PathText. The entries "." and ".."
// never match, so a script path cannot leave the collection. Keeps nothing
// between calls: each component is one Disk::findEntry.
[[nodiscard]] bool getZOMApath(Disk& disk, PathText& outPath, const char* path);

// The status of path's entry, links not followed, for a path whose last name
// is spelt as written rather than as read from its directory's listing. Where
// the file system folds letter case through FUSE (FAT, exFAT), the kernel keeps
// each spelling the driver found for the driver's entry timeout, so a status
// query of another spelling can still find an entry that is gone. An entry
// found therefore counts only while the directory's listing (Disk::findEntry)
// holds that name in some letter case ("." and "..", which no listing holds,
// and a directory that cannot be listed leave the status as queried). A free
// name costs the status query alone; a taken one, a search of the listing too.
EntryStatus statusOfWrittenName(Disk& disk, const char* path);

// What path holds before a change takes its name: statusOfWrittenName where
// names fold case (foldsCase), the plain status query elsewhere, where the
// listing would only cost a search.
EntryStatus statusBeforeNaming(Disk& disk, const char* path, bool foldsCase);

// True when a and b have equal length and equal bytes, ASCII letters compared
// without regard to case.
bool equalsIgnoringCase(const char* a, const char* b);

}  // namespace zoma

#endif  // ZOMA_FS_PATH_ZOMA_PATH_H_

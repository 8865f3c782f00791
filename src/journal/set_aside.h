#ifndef ZOMA_JOURNAL_SET_ASIDE_H_
#define ZOMA_JOURNAL_SET_ASIDE_H_

#include <string>

#include "fs/disk.h"

namespace zoma {

// The ending of the name under which undo keeps a user's version of a file
// that was changed after the update, beside it: "Tune.sid" becomes
// "Tune.sid.zoma-saved", or "Tune.sid.zoma-saved-2" and on when that is taken.
constexpr const char kSavedSuffix[] = ".zoma-saved";

// The first name of that form beside path that nothing holds; empty when
// there is none among the first hundred.
std::string savedNameFor(Disk& disk, const std::string& path);

// Renames the file path to savedNameFor(path) without replacing anything
// (where the file system cannot refuse a taken name itself, the name is
// tested just before); savedAs receives the new name. kNone when done.
FsStatus setAside(Disk& disk, const std::string& path, std::string& savedAs);

}  // namespace zoma

#endif  // ZOMA_JOURNAL_SET_ASIDE_H_

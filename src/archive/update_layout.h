#ifndef ZOMA_ARCHIVE_UPDATE_LAYOUT_H_
#define ZOMA_ARCHIVE_UPDATE_LAYOUT_H_

#include <string>
#include <string_view>

#include "archive/archive_reader.h"

namespace zoma {

// Where an update archive keeps its update: an update is unpacked into the
// collection's update directory, so its script and files sit at the archive's
// top. An archive made one level up, whose entries all lie in a top directory
// named "update" (in any letter case) with the script directly in it, is
// taken as well: that directory is the update directory itself.
struct UpdateLayout {
  std::string top;     // that directory's name as stored; empty when the update sits at the top
  std::string script;  // the update script's name as stored, in the update directory
};

// True for a name that the tool looks for as an update script: "Update%02d.zom"
// for 1 to 99, "Update%d.zom" for 100 to 1000, ASCII letters in any case.
bool isUpdateScriptName(std::string_view name);

// False, with why set, when two entries would be one on a drive that does not
// tell letter case apart (their paths, or the directories above them, differ
// only in ASCII letter case), when a file appears twice, or when one path is
// both a file and a directory (a file "a" beside an entry "a/b").
bool checkEntryNames(const ArchiveListing& listing, std::string& why);

// Finds the update script and the layout. False, with why set, when the
// archive holds no update script at its top or in a top directory "update",
// or more than one, or (the script in "update/") entries beside that directory.
bool findLayout(const ArchiveListing& listing, UpdateLayout& layout, std::string& why);

// An entry's path in the update directory; empty for the top directory "update" itself.
std::string pathInUpdate(const UpdateLayout& layout, const std::string& path);

}  // namespace zoma

#endif  // ZOMA_ARCHIVE_UPDATE_LAYOUT_H_

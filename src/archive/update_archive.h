#ifndef ZOMA_ARCHIVE_UPDATE_ARCHIVE_H_
#define ZOMA_ARCHIVE_UPDATE_ARCHIVE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "archive/archive_reader.h"
#include "archive/update_layout.h"

namespace zoma {

class Disk;

// An update archive that passed every check of its own.
struct UpdateArchive {
  std::string path;  // as the command line names it, for messages
  std::string file;  // where it is read from (path, unless made absolute)
  ArchiveListing listing;
  UpdateLayout layout;
  std::string scriptBytes;  // the update script's contents
};

// Reads the archive at path through once and checks it: the checks of
// readArchiveFile, checkEntryNames and findLayout. False with why set. Sets
// both path and file to path.
bool checkUpdateArchive(const std::string& path, UpdateArchive& archive, std::string& why);

// False, with why set, when the update directory updateDir (absolute) cannot
// take the archive: it already holds an update script of its own (another
// name, or the archive's name with other bytes; the archive's very script is
// this update's, left there by a run that was interrupted or ended with
// errors), or an entry of the other kind where the archive has a file or a
// directory (in any letter case), or something that is no directory where the
// archive needs one (a symbolic link among them: nothing is written through it).
bool checkUpdateDirectory(Disk& disk, const std::string& updateDir, const UpdateArchive& archive, std::string& why);

// Called with the archive's bytes read so far and its size.
using UnpackProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Reads the archive again and writes its entries through disk into updateDir
// (absolute), in the archive's order: a directory is made unless one of its
// name is there in some letter case (that one is used); a file is created
// with the archive's permission bits (0666 when it gives none; the creation
// mask applies), after the removal of a file of its name in any letter case
// left by an earlier update. False, with why set, when a change fails or the
// archive no longer holds what checkUpdateArchive found.
bool unpackUpdateArchive(const UpdateArchive& archive, Disk& disk, const std::string& updateDir,
                         const UnpackProgress& progress, std::string& why);

}  // namespace zoma

#endif  // ZOMA_ARCHIVE_UPDATE_ARCHIVE_H_

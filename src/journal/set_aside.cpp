#include "journal/set_aside.h"

namespace zoma {

std::string savedNameFor(Disk& disk, const std::string& path) {
  for (int n = 1; n <= 100; ++n) {
    // Appended piece by piece: gcc 12 misreads "-" + a number's text as an
    // overlapping copy (-Wrestrict).
    std::string name = path + kSavedSuffix;
    if (n > 1) {
      name += '-';
      name += std::to_string(n);
    }
    if (disk.status(name.c_str(), false).kind == EntryKind::kMissing) return name;
  }
  return std::string();
}

FsStatus setAside(Disk& disk, const std::string& path, std::string& savedAs) {
  FsStatus error(FsError::kExists, path);
  // A name taken between the test and the rename is tried again under the next.
  for (int attempt = 0; attempt < 3 && error == FsError::kExists; ++attempt) {
    savedAs = savedNameFor(disk, path);
    if (savedAs.empty()) return FsStatus(FsError::kExists, path);
    error = disk.renameNoReplace(path.c_str(), savedAs.c_str());
    if (error != FsError::kNotSupported) continue;
    error = disk.link(path.c_str(), savedAs.c_str());
    if (error == FsError::kNone) return disk.removeFile(path.c_str());
    // Neither (FAT, exFAT): the name was found free just now.
    if (error == FsError::kNotSupported) error = disk.rename(path.c_str(), savedAs.c_str());
  }
  return error;
}

}  // namespace zoma

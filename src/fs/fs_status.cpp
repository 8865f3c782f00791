/*
 * Turns file-system outcomes into message text: a fixed phrase for each kind, which text()
 * prefixes with the failed path and PrintTo streams.
 */
#include "fs/fs_status.h"

#include <ostream>

namespace zoma {

const char* describeFsError(FsError error) {
  switch (error) {
    case FsError::kNone: return "no error";
    case FsError::kNotFound: return "not found";
    case FsError::kExists: return "it already exists";
    case FsError::kNotSupported: return "the file system does not support it";
    case FsError::kNoSpace: return "the drive is full";
    case FsError::kDenied: return "permission denied";
    case FsError::kNotEmpty: return "the directory is not empty";
    // kIo has no case of its own and lands here, so the result is never null.
    default: return "input/output error";
  }
}

std::string FsStatus::text() const {
  if (ok()) return describeFsError(kind_);
  // For example, kNotFound on "a/b" gives "a/b: not found".
  return path_ + ": " + describeFsError(kind_);
}

void PrintTo(const FsStatus& status, std::ostream* out) { *out << status.text(); }

}  // namespace zoma

#ifndef ZOMA_FS_FS_STATUS_H_
#define ZOMA_FS_FS_STATUS_H_

#include <iosfwd>
#include <string>
#include <string_view>

namespace zoma {

// Why a file-system call failed, in the kinds the callers tell apart. The POSIX
// implementation translates errno once (platform/posix/posix_disk.cpp).
enum class [[nodiscard]] FsError {
  kNone,
  kNotFound,      // ENOENT, ENOTDIR
  kExists,        // EEXIST
  kNotSupported,  // the file system lacks the call: EINVAL, ENOSYS, EOPNOTSUPP, EPERM on link
  kNoSpace,       // ENOSPC, EDQUOT, EFBIG
  kDenied,        // EACCES, EPERM, EROFS
  kNotEmpty,      // ENOTEMPTY
  kIo,            // EIO and everything else
};

// What the error means, for a message ("the drive is full").
const char* describeFsError(FsError error);

// The outcome of a call of the Disk: success, or the kind of failure and the
// path concerned, as the call was given it. Success holds no path and
// allocates nothing. A layer that fails because a call below it failed passes
// that call's status up as it is, so that the path a message names is the
// path that failed (a journal file, a staged copy), not the one the layer was
// asked about.
class [[nodiscard]] FsStatus {
 public:
  // Success.
  FsStatus() = default;
  // A failure of kind concerning path; success, holding no path, when kind is
  // kNone.
  FsStatus(FsError kind, std::string_view path) : kind_(kind) {
    if (kind != FsError::kNone) path_ = path;
  }

  bool ok() const { return kind_ == FsError::kNone; }
  FsError kind() const { return kind_; }
  // The path the failure concerns; empty on success.
  const std::string& path() const { return path_; }
  // "path: what the kind means", or "no error" on success: for a log or a
  // late warning, where no shown form of the path is at hand.
  std::string text() const;

  // A status reads as its kind: status == FsError::kNotFound.
  friend bool operator==(const FsStatus& status, FsError kind) { return status.kind_ == kind; }
  bool operator==(const FsStatus&) const = default;

 private:
  FsError kind_ = FsError::kNone;
  std::string path_;
};

// Prints the text, for test failures.
void PrintTo(const FsStatus& status, std::ostream* out);

}  // namespace zoma

#endif  // ZOMA_FS_FS_STATUS_H_

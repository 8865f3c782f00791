#include "fs/publish.h"

#include <cstring>

#include "fs/path/path_text.h"
#include "fs/path/zoma_path.h"
#include "platform/process_info.h"

namespace zoma {
namespace {

constexpr Permissions kNewFileMode = 0664;
constexpr const char kTempPrefix[] = ".zoma-";
constexpr const char kTempSuffix[] = ".tmp";

unsigned long tempCounter = 0;

// Gives the complete file temp the name target without replacing anything,
// with the best means the file system offers: the no-replace rename, then a
// second name and removal of the first (both refuse an existing name
// themselves), and where the file system has neither (FAT, exFAT), a test that
// the exact name is free followed by a plain rename. That last step cannot
// guard against another program creating the same name between the test and
// the rename; on a case-folding file system the test also finds a name that
// differs only in letter case, so such a file is never replaced. The test
// trusts the listing over a status query of target's spelling, which the
// kernel may still answer for a file of another spelling just removed.
FsStatus nameWithoutReplacing(Disk& disk, const char* temp, const char* target) {
  FsStatus error = disk.renameNoReplace(temp, target);
  if (error != FsError::kNotSupported) return error;
  error = disk.link(temp, target);
  if (error == FsError::kNone) {
    // The file is in place. A temporary name that stays is only a second
    // name of it, marked as the tool's own (isTempName): nothing is lost.
    (void)disk.removeFile(temp);
    return error;
  }
  if (error != FsError::kNotSupported) return error;
  if (statusOfWrittenName(disk, target).kind != EntryKind::kMissing) return FsStatus(FsError::kExists, temp);
  return disk.rename(temp, target);
}

}  // namespace

bool tempNameBeside(PathText& out, const char* target) {
  const char* slash = std::strrchr(target, '/');
  int dirLength = slash == nullptr ? 1 : static_cast<int>(slash - target);
  const char* dir = slash == nullptr ? "." : target;
  static const long pid = processId();  // the tool never forks: read once
  return out.format("%.*s/%s%ld-%lu%s", dirLength, dir, kTempPrefix, pid, ++tempCounter, kTempSuffix);
}

bool isTempName(const char* name) {
  std::size_t length = std::strlen(name);
  std::size_t prefix = sizeof kTempPrefix - 1, suffix = sizeof kTempSuffix - 1;
  return length > prefix + suffix && std::strncmp(name, kTempPrefix, prefix) == 0 &&
         std::strcmp(name + length - suffix, kTempSuffix) == 0;
}

PublishResult publishFile(Disk& disk, const char* target, PublishMode mode, const EntryStatus* like,
                          FileWriter& writer, FsStatus& error) {
  PathText temp;
  std::unique_ptr<OutputFile> out;
  error = FsStatus(FsError::kExists, target);
  // A name left by an earlier process of the same number is skipped.
  for (int attempt = 0; attempt < 100 && !out && error == FsError::kExists; ++attempt) {
    if (!tempNameBeside(temp, target)) break;
    out = disk.createFile(temp.text(), kNewFileMode, true, error);
  }
  if (!out) return PublishResult::kCannotCreate;
  if (like != nullptr) out->takeOwnerAndMode(*like);
  bool written = writer.writeTo(*out);
  written = out->finish() && written;
  error = out->error();
  out.reset();
  // The failure told is the write's (or the naming's, below); a temporary
  // file that cannot be removed either keeps the tool's mark (isTempName)
  // and never stands in a tune's place.
  if (!written) {
    (void)disk.removeFile(temp.text());
    return PublishResult::kWriteFailed;
  }
  error = mode == PublishMode::kReplace ? disk.rename(temp.text(), target)
                                        : nameWithoutReplacing(disk, temp.text(), target);
  if (error == FsError::kNone) return PublishResult::kDone;
  (void)disk.removeFile(temp.text());
  return error == FsError::kExists ? PublishResult::kTargetExists : PublishResult::kCannotName;
}

}  // namespace zoma

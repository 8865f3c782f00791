#include "journal/kept_version.h"

#include <memory>

#include "journal/journal_file.h"

namespace zoma {

FsStatus KeptVersion::keep(const char* path, const std::string& kept, bool removal, SyncPlan& plan, How& how) {
  FsStatus error = hardLinks_ ? own_.link(path, kept.c_str()) : FsStatus(FsError::kNotSupported, path);
  how = kLinked;
  if (error == FsError::kNotSupported) {
    hardLinks_ = false;
    // A rename from one directory into another is one step only where the
    // whole file system is stored at once; elsewhere the removal of the old
    // name may reach the device without the new one, and the move could
    // lose the file: it is copied, like a file that is replaced.
    how = removal && !plan.eachFile() ? kToMove : kCopied;
    if (how == kToMove) return {};
    error = keepCopy(from_, own_, path, kept, plan);
  }
  if (error == FsError::kNone) plan.noteEntryOf(kept);
  return error;
}

FsStatus keepCopy(Disk& from, Disk& own, const char* path, const std::string& kept, SyncPlan& plan) {
  FsStatus error;
  std::unique_ptr<InputFile> in = from.openInput(path, error);
  std::unique_ptr<OutputFile> out = in ? own.createFile(kept.c_str(), 0600, false, error) : nullptr;
  if (!out) return error;
  out->takeOwnerAndMode(from.status(path, false));
  // A write that failed says why (a full drive); a read, only that it failed.
  if (!copyContents(*in, *out)) return out->error().ok() ? FsStatus(FsError::kIo, path) : out->error();
  if (!plan.storeFile(*out, kept, path)) return out->error();
  return out->finish() ? FsStatus() : out->error();
}

}  // namespace zoma

#include "fs/file_ops.h"

#include "fs/disk.h"
#include "fs/path/path_text.h"
#include "fs/publish.h"
#include "fs/path/zoma_path.h"

namespace zoma {
namespace {

// Moves every byte of the input to the output in blocks of kCopyBufferSize.
class CopyWriter : public FileWriter {
 public:
  CopyWriter(InputFile& in, char* buffer) : in_(in), buffer_(buffer) {}

  bool writeTo(OutputFile& out) override {
    for (FileSize offset = 0;;) {
      ReadCount got = in_.readAt(buffer_, kCopyBufferSize, offset);
      if (got < 0) return false;
      if (got == 0) return true;
      if (!out.write(buffer_, static_cast<std::size_t>(got))) return false;
      if (static_cast<std::size_t>(got) < kCopyBufferSize) return true;
      offset += got;
    }
  }

 private:
  InputFile& in_;
  char* buffer_;
};

FileProblem fail(FileProblem problem, PathText& concerned, const char* path) {
  concerned.clear();
  // A path too long to name stays unnamed: the problem is told all the same.
  if (!concerned.append(path)) concerned.clear();
  return problem;
}

FileProblem copyIntoPlace(Disk& disk, InputFile& in, char* buffer, const char* destination, bool replace,
                          PathText& concerned) {
  CopyWriter writer(in, buffer);
  FsStatus error;
  switch (publishFile(disk, destination, replace ? PublishMode::kReplace : PublishMode::kNewFile, nullptr,
                      writer, error)) {
    case PublishResult::kDone: return FileProblem::kNone;
    case PublishResult::kWriteFailed: return fail(FileProblem::kCopyFailed, concerned, destination);
    case PublishResult::kTargetExists: return fail(FileProblem::kDestinationExists, concerned, destination);
    default: return fail(FileProblem::kDestinationUnopenable, concerned, destination);
  }
}

}  // namespace

bool isDirectory(Disk& disk, const char* path) { return path != nullptr && disk.isListable(path); }

bool isRegularFile(Disk& disk, const char* path) {
  return disk.status(path, true).kind == EntryKind::kRegular;
}

FileProblem makeDirectory(Disk& disk, const char* path, PathText& concerned, bool* created) {
  if (created != nullptr) *created = false;
  PathText resolved;
  if (getZOMApath(disk, resolved, path)) {
    if (isDirectory(disk, resolved.text())) return FileProblem::kNone;
    return fail(FileProblem::kOnTopOfFile, concerned, resolved.text());
  }
  PathCursor cursor(path);
  if (!cursor.isValid()) return fail(FileProblem::kInvalidPath, concerned, path);
  PathText target;
  if (cursor.isLast()) {
    if (!target.append("../") || !target.append(cursor.current())) target.clear();
  } else {
    PathText parent;
    // The path has two components at least: it has a parent, unless too long.
    if (!joinParent(parent, path)) return fail(FileProblem::kParentMissing, concerned, path);
    cursor.toLast();
    if (!getZOMApath(disk, target, parent.text()))
      return fail(FileProblem::kParentMissing, concerned, parent.empty() ? path : parent.text());
    if (!target.append("/") || !target.append(cursor.current())) target.clear();
  }
  // A name too long to be built is reported as the script wrote it.
  if (target.empty()) return fail(FileProblem::kCannotCreateDirectory, concerned, path);
  if (disk.makeDirectory(target.text()) != FsError::kNone)
    return fail(FileProblem::kCannotCreateDirectory, concerned, target.text());
  if (created != nullptr) *created = true;
  return FileProblem::kNone;
}

FileProblem copyFile(Disk& disk, char* buffer, const char* source, const char* destination, bool replace,
                     PathText& concerned) {
  // Only a regular file opens: a pipe or device never blocks the run here.
  FsStatus error;
  std::unique_ptr<InputFile> in = disk.openInput(source, error);
  if (!in) return fail(FileProblem::kSourceUnopenable, concerned, source);
  // The destination's last name is the script's or the source's spelling, not
  // necessarily the one stored.
  EntryKind here = statusOfWrittenName(disk, destination).kind;
  EntryKind existing = here == EntryKind::kOther ? disk.status(destination, true).kind : here;
  if (existing == EntryKind::kRegular && !replace) return fail(FileProblem::kDestinationExists, concerned, destination);
  // A directory, a dangling link or a device under that name: never written through.
  if (existing != EntryKind::kRegular && here != EntryKind::kMissing)
    return fail(FileProblem::kDestinationUnopenable, concerned, destination);
  return copyIntoPlace(disk, *in, buffer, destination, replace, concerned);
}

}  // namespace zoma

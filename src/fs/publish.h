#ifndef ZOMA_FS_PUBLISH_H_
#define ZOMA_FS_PUBLISH_H_

#include "fs/disk.h"

namespace zoma {

// Writes the contents of a file being published.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // Writes everything to out; false when reading the contents failed (a write
  // that failed shows in out.error()).
  [[nodiscard]] virtual bool writeTo(OutputFile& out) = 0;
};

enum class PublishResult {
  kDone,
  kCannotCreate,  // no temporary file could be created beside the target
  kWriteFailed,   // the contents could not be read or written completely
  kTargetExists,  // a new file was asked for and the name is taken
  kCannotName,    // the complete file could not take the target's name
};

// How the complete file takes its name.
enum class PublishMode {
  kNewFile,  // never replaces an existing entry
  kReplace,  // replaces a file of that name in one step
};

// Writes a file atomically: the contents go to a new temporary file
// ".zoma-<pid>-<n>.tmp" beside target, which takes target's name only once
// complete, so a failure or a crash never leaves a partial file under a real
// name. The temporary file never outlives a failure. With like, the file takes
// its permission bits and owner (best effort); without, it keeps 0664 less the
// creation mask. error receives the failing call's kind.
[[nodiscard]] PublishResult publishFile(Disk& disk, const char* target, PublishMode mode, const EntryStatus* like,
                          FileWriter& writer, FsStatus& error);

// The name of a temporary file of this process beside target, into out; false
// when it would not fit.
[[nodiscard]] bool tempNameBeside(PathText& out, const char* target);

// True when name has the form of a temporary file of publishFile.
bool isTempName(const char* name);

}  // namespace zoma

#endif  // ZOMA_FS_PUBLISH_H_

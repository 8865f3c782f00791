#include "fs/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fs/fd_io.h"
#include "fs/file_type.h"
#include "fs/path_text.h"
#include "fs/temp_file.h"
#include "fs/zoma_path.h"
#include "script/command_loop.h"
#include "script/error_log.h"

namespace zoma {

char* copyBuffer = nullptr;

namespace {

constexpr mode_t kNewDirectoryMode = 0777;
constexpr mode_t kNewFileMode = 0664;

// Moves every byte of in to out in blocks of kCopyBufferSize.
bool copyContents(int in, int out) {
  for (;;) {
    ssize_t got = readFully(in, copyBuffer, kCopyBufferSize);
    if (got < 0) return false;
    if (got == 0) return true;
    if (!writeFully(out, copyBuffer, static_cast<size_t>(got))) return false;
    if (static_cast<size_t>(got) < kCopyBufferSize) return true;
  }
}

// Any entry at path, followed or not (a dangling link counts).
bool entryExists(const char* path) {
  struct stat info;
  return ::lstat(path, &info) == 0;
}

void record(std::FILE* errorFile, int& errorCount, int lineNumber, const char* text,
            const char* message) {
  logError(errorFile, text, message, lineNumber, currentKeyword, errorCount);
}

// Copies into a fresh temporary file beside destination and renames it into
// place; the temporary file never outlives a failure.
bool copyIntoPlace(std::FILE* errorFile, int& errorCount, int lineNumber, int in,
                   const char* destination, bool replace) {
  PathText temp;
  int out = createTempBeside(temp, destination, kNewFileMode);
  if (out < 0) {
    record(errorFile, errorCount, lineNumber, destination, "Could not open destination file.");
    return false;
  }
  bool copied = copyContents(in, out);
  copied = (::close(out) == 0) && copied;
  if (!copied) {
    ::unlink(temp.text());
    record(errorFile, errorCount, lineNumber, destination, "Stream error during file copy.");
    return false;
  }
  bool named = replace ? ::rename(temp.text(), destination) == 0 : renameNoReplace(temp.text(), destination);
  if (!named) {
    bool exists = errno == EEXIST;
    ::unlink(temp.text());
    record(errorFile, errorCount, lineNumber, destination,
           exists ? "Destination file already exists." : "Could not open destination file.");
    return false;
  }
  return true;
}

// Copies source to destination; an existing regular destination is refused, or
// replaced in one step when replace is set.
bool copyOrReplace(std::FILE* errorFile, int& errorCount, int lineNumber, const char* source,
                   const char* destination, bool replace) {
  // Tested before opening: opening a pipe or device for reading could block.
  int in = isRegularFile(source) ? ::open(source, O_RDONLY | O_CLOEXEC) : -1;
  if (in < 0) {
    record(errorFile, errorCount, lineNumber, source, "Could not open source file.");
    return false;
  }
  bool done = false;
  bool regular = isRegularFile(destination);
  if (regular && !replace) {
    record(errorFile, errorCount, lineNumber, destination, "Destination file already exists.");
  } else if (!regular && entryExists(destination)) {
    // A directory, a dangling link or a device under that name: never written through.
    record(errorFile, errorCount, lineNumber, destination, "Could not open destination file.");
  } else {
    done = copyIntoPlace(errorFile, errorCount, lineNumber, in, destination, replace);
  }
  ::close(in);
  return done;
}

}  // namespace

bool makeDirectory(std::FILE* errorFile, int& errorCount, int lineNumber, const char* path) {
  PathText resolved;
  if (getZOMApath(resolved, path)) {
    if (isDirectory(resolved.text())) return true;
    record(errorFile, errorCount, lineNumber, resolved.text(), "Trying to create directory on top of file.");
    return false;
  }
  PathCursor cursor(path);
  if (!cursor.isValid()) {
    record(errorFile, errorCount, lineNumber, path, "Invalid argument.");
    return false;
  }
  PathText target;
  if (cursor.isLast()) {
    if (!target.append("../") || !target.append(cursor.current())) target.clear();
  } else {
    PathText parent;
    joinParent(parent, path);
    cursor.toLast();
    if (!getZOMApath(target, parent.text())) {
      record(errorFile, errorCount, lineNumber, parent.text(), "Path does not exist.");
      return false;
    }
    if (!target.append("/") || !target.append(cursor.current())) target.clear();
  }
  if (target.empty() || ::mkdir(target.text(), kNewDirectoryMode) != 0) {
    record(errorFile, errorCount, lineNumber, target.text(), "Could not create directory.");
    return false;
  }
  return true;
}

bool copyFile(std::FILE* errorFile, int& errorCount, int lineNumber, const char* source,
              const char* destination) {
  return copyOrReplace(errorFile, errorCount, lineNumber, source, destination, false);
}

bool replaceFile(std::FILE* errorFile, int& errorCount, int lineNumber, const char* source,
                 const char* destination) {
  return copyOrReplace(errorFile, errorCount, lineNumber, source, destination, true);
}

}  // namespace zoma

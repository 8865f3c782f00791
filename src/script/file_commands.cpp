#include "script/file_commands.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "fs/file_ops.h"
#include "fs/file_type.h"
#include "fs/path_text.h"
#include "fs/zoma_path.h"
#include "script/command_loop.h"
#include "script/error_log.h"
#include "script/script_line.h"
#include "script/text_file.h"

namespace zoma {
namespace {

void record(const char* text, const char* message, int lineNumber) {
  logError(errorFile, text, message, lineNumber, currentKeyword, errorCount);
}

// out = a + "/" + b; false (out empty) when it would not fit.
bool joinPath(PathText& out, const char* a, const char* b) {
  out.clear();
  if (out.append(a) && out.append("/") && out.append(b)) return true;
  out.clear();
  return false;
}

// The file that REPLACE replaces: what a + "/" + b resolves to; empty when
// nothing does, and for MOVE, which replaces nothing (so it lists no directory).
void resolveReplaced(PathText& out, const char* a, const char* b) {
  PathText joined;
  out.clear();
  if (currentKeyword == kReplace && joinPath(joined, a, b)) getZOMApath(out, joined.text());
}

bool sameFile(const char* a, const char* b) {
  struct stat first, second;
  return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The copy, and the source's removal once the copy is complete. REPLACE lets the
// file it replaces give way only when the new one is whole: a file with the
// target's exact name is replaced in one step, one whose name differs in letter
// case is removed after the copy. The source itself (the same file under another
// name, say) is never taken for the file to replace: the copy then refuses.
void moveOne(const char* source, const char* target, const char* existing, int lineNumber) {
  bool replacing = *existing != '\0' && !sameFile(existing, source);
  bool sameName = std::strcmp(existing, target) == 0;
  bool copied = replacing && sameName ? replaceFile(errorFile, errorCount, lineNumber, source, target)
                                      : copyFile(errorFile, errorCount, lineNumber, source, target);
  if (!copied) return;
  if (replacing && !sameName) std::remove(existing);
  if (std::remove(source) != 0) record(source, "Could not remove source file.", lineNumber);
}

void moveDirectory(const char* source, const char* target, const char* destLine, int lineNumber,
                   int destLineNumber) {
  if (*target == '\0' || !isDirectory(target)) {
    record(target, "Destination is not a directory.", destLineNumber);
    return;
  }
  DIR* dir = ::opendir(source);
  if (dir == nullptr) {
    record(source, "(source error) No such path or permission denied.", lineNumber);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    PathText file, destination, existing;
    if (!joinPath(file, source, entry->d_name) || isDirectory(file.text())) continue;
    resolveReplaced(existing, destLine, entry->d_name);
    if (joinPath(destination, target, entry->d_name))
      moveOne(file.text(), destination.text(), existing.text(), lineNumber);
  }
  ::closedir(dir);
}

void moveFile(const char* sourceLine, const char* source, const char* target, const char* destLine,
              int lineNumber, int destLineNumber) {
  PathText destination, existing;
  if (*target != '\0' && isDirectory(target)) {
    PathCursor name(sourceLine);
    name.toLast();
    joinPath(destination, target, name.current());
    resolveReplaced(existing, destLine, name.current());
  } else {
    PathText parent, resolvedParent;
    PathCursor name(destLine);
    // A destination of one component is its own parent: it must then exist.
    if (!joinParent(parent, destLine)) parent.append(name.current());
    name.toLast();
    if (!getZOMApath(resolvedParent, parent.text())) {
      record(parent.text(), "(destination error) No such path or permission denied.", destLineNumber);
      return;
    }
    joinPath(destination, resolvedParent.text(), name.current());
    resolveReplaced(existing, parent.text(), name.current());
  }
  if (!destination.empty()) moveOne(source, destination.text(), existing.text(), lineNumber);
}

}  // namespace

void cmdDelete(const char* line, int lineNumber) {
  PathText resolved;
  if (!getZOMApath(resolved, line)) {
    record(line, "File or directory not found.", lineNumber);
  } else if (isDirectory(resolved.text())) {
    if (::rmdir(resolved.text()) != 0) record(resolved.text(), "Could not delete directory.", lineNumber);
  } else if (std::remove(resolved.text()) != 0) {
    record(resolved.text(), "Could not delete file.", lineNumber);
  }
}

void cmdMkdir(const char* line, int lineNumber) { makeDirectory(errorFile, errorCount, lineNumber, line); }

void cmdMove(const char* line, int lineNumber) {
  ScriptLine sourceLine(line);
  PathText source;
  if (!getZOMApath(source, sourceLine.text))
    record(sourceLine.text, "(source error) No such path or permission denied.", lineNumber);
  updateScript.readLine();
  ScriptLine destLine(updateScript.getLine());
  int destLineNumber = updateScript.getLineNumber();
  if (updateScript.isBlank()) {
    record(destLine.text, "Premature end of update Script?", destLineNumber);
    return;
  }
  if (source.empty()) return;
  PathText target;
  if (!getZOMApath(target, destLine.text)) {
    size_t length = std::strlen(destLine.text);
    char lastByte = length > 0 ? destLine.text[length - 1] : '\0';
    if (lastByte == '/' || lastByte == '\\') {
      makeDirectory(errorFile, errorCount, destLineNumber, destLine.text);
      if (!getZOMApath(target, destLine.text)) {
        record(destLine.text, "Creation of directory failed.", destLineNumber);
        return;
      }
    }
  }
  if (isDirectory(source.text()))
    moveDirectory(source.text(), target.text(), destLine.text, lineNumber, destLineNumber);
  else
    moveFile(sourceLine.text, source.text(), target.text(), destLine.text, lineNumber, destLineNumber);
}

}  // namespace zoma

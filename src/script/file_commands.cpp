#include "script/file_commands.h"

#include <cstring>
#include <string>
#include <vector>

#include "fs/disk.h"
#include "fs/file_ops.h"
#include "fs/path/path_text.h"
#include "fs/path/zoma_path.h"
#include "script/script_line.h"
#include "script/script_run.h"

namespace zoma {
namespace {

constexpr const char kDestinationError[] = "(destination error) No such path or permission denied.";
constexpr const char kSourceError[] = "(source error) No such path or permission denied.";

// out = a + "/" + b; false (out empty) when it would not fit.
bool joinPath(PathText& out, const char* a, const char* b) {
  out.clear();
  if (out.append(a) && out.append("/") && out.append(b)) return true;
  out.clear();
  return false;
}

// The file that REPLACE replaces: what a + "/" + b resolves to; empty when
// nothing does, and for MOVE, which replaces nothing (so it lists no directory).
void resolveReplaced(ScriptRun& run, PathText& out, const char* a, const char* b) {
  PathText joined;
  out.clear();
  if (run.currentKeyword == kReplace && joinPath(joined, a, b)) getZOMApath(run.disk, out, joined.text());
}

// True when the directory of path lists an entry of exactly path's last name.
class ExactName : public EntryVisitor {
 public:
  explicit ExactName(const char* name) : name_(name) {}
  bool visit(const char* name) override {
    found = std::strcmp(name, name_) == 0;
    return !found;
  }
  bool needsOrder() const override { return false; }
  bool found = false;

 private:
  const char* name_;
};

// True when target, a name that differs from existing only in letter case,
// is existing itself: the file system folds case. FUSE drivers of FAT and
// exFAT give each spelling its own inode number, so the status alone cannot
// tell; the listing can: target's exact name is not in it, yet it is found.
bool namesOneFile(Disk& disk, const char* existing, const char* target) {
  if (!equalsIgnoringCase(existing, target) || disk.status(target, false).kind == EntryKind::kMissing) return false;
  PathText parent;
  const char* name = lastPathComponent(target);
  parent.format("%.*s", static_cast<int>(name - target - 1), target);
  ExactName exact(name);
  return disk.listDirectory(parent.text(), exact) && !exact.found;
}

bool sameFile(Disk& disk, const char* a, const char* b) {
  EntryStatus first = disk.status(a, true), second = disk.status(b, true);
  return first.kind != EntryKind::kMissing && second.kind != EntryKind::kMissing &&
         first.device == second.device && first.inode == second.inode;
}

// The copy, and the source's removal once the copy is complete. REPLACE lets the
// file it replaces give way only when the new one is whole: a file with the
// target's exact name is replaced in one step, and so is one whose name differs
// in letter case on a file system that folds case (the target's name then
// already is that file); on any other, one whose name differs in case is
// removed after the copy. The source itself (the same file under another name,
// or under another case on a case-folding file system) is never taken for the
// file to replace: the copy then refuses and the source stays.
void moveOne(ScriptRun& run, const char* source, const char* target, const char* existing, int lineNumber) {
  bool replacing = *existing != '\0' && !sameFile(run.disk, existing, source);
  bool sameName = std::strcmp(existing, target) == 0;
  bool foldedName = replacing && !sameName && namesOneFile(run.disk, existing, target);
  PathText concerned;
  FileProblem problem =
      copyFile(run.disk, run.copyBuffer, source, target, replacing && (sameName || foldedName), concerned);
  if (problem != FileProblem::kNone) {
    run.record(concerned.text(), fileProblemText(problem), lineNumber);
    return;
  }
  ++(run.currentKeyword == kReplace ? run.changes.filesReplaced : run.changes.filesMoved);
  if (replacing && !sameName && !foldedName) run.disk.removeFile(existing);
  if (run.disk.removeFile(source) != FsError::kNone) run.record(source, "Could not remove source file.", lineNumber);
}

void moveDirectory(ScriptRun& run, const char* source, const char* target, const char* destLine, int lineNumber,
                   int destLineNumber) {
  if (*target == '\0' || !isDirectory(run.disk, target)) {
    run.record(*target == '\0' ? destLine : target, "Destination is not a directory.", destLineNumber);
    return;
  }
  // The files are moved once the listing is complete: moving them looks up other directories.
  NameCollector listing;
  if (!run.disk.listDirectory(source, listing)) {
    run.record(source, kSourceError, lineNumber);
    return;
  }
  for (const std::string& name : listing.names) {
    PathText file, destination, existing;
    if (!joinPath(file, source, name.c_str()) || !joinPath(destination, target, name.c_str())) {
      // A name that makes a path too long for the tool is reported, not skipped.
      run.record(name.c_str(), fileProblemText(FileProblem::kSourceUnopenable), lineNumber);
      continue;
    }
    if (isDirectory(run.disk, file.text())) continue;
    resolveReplaced(run, existing, destLine, name.c_str());
    moveOne(run, file.text(), destination.text(), existing.text(), lineNumber);
  }
}

void moveFile(ScriptRun& run, const char* sourceLine, const char* source, const char* target, const char* destLine,
              int lineNumber, int destLineNumber) {
  PathText destination, existing;
  if (*target != '\0' && isDirectory(run.disk, target)) {
    PathCursor last(sourceLine);
    last.toLast();
    joinPath(destination, target, last.current());
    resolveReplaced(run, existing, destLine, last.current());
  } else {
    PathText parent, resolvedParent;
    PathCursor last(destLine);
    // A destination of one component is its own parent: it must then exist.
    if (!joinParent(parent, destLine)) parent.append(last.current());
    last.toLast();
    if (!getZOMApath(run.disk, resolvedParent, parent.text())) {
      run.record(parent.empty() ? destLine : parent.text(), kDestinationError, destLineNumber);
      return;
    }
    joinPath(destination, resolvedParent.text(), last.current());
    resolveReplaced(run, existing, parent.text(), last.current());
  }
  if (destination.empty()) {
    // The destination's path would be too long for the tool.
    run.record(destLine, fileProblemText(FileProblem::kDestinationUnopenable), destLineNumber);
    return;
  }
  moveOne(run, source, destination.text(), existing.text(), lineNumber);
}

}  // namespace

void cmdDelete(ScriptRun& run, const char* line, int lineNumber) {
  PathText resolved;
  if (!getZOMApath(run.disk, resolved, line)) {
    run.record(line, "File or directory not found.", lineNumber);
  } else if (isDirectory(run.disk, resolved.text())) {
    if (run.disk.removeDirectory(resolved.text()) != FsError::kNone)
      run.record(resolved.text(), "Could not delete directory.", lineNumber);
    else
      ++run.changes.entriesDeleted;
  } else if (run.disk.removeFile(resolved.text()) != FsError::kNone) {
    run.record(resolved.text(), "Could not delete file.", lineNumber);
  } else {
    ++run.changes.entriesDeleted;
  }
}

void cmdMkdir(ScriptRun& run, const char* line, int lineNumber) {
  PathText concerned;
  bool created;
  FileProblem problem = makeDirectory(run.disk, line, concerned, &created);
  // A line too long for a path is recorded as the script wrote it.
  const char* text = concerned.empty() ? line : concerned.text();
  if (problem != FileProblem::kNone) run.record(text, fileProblemText(problem), lineNumber);
  if (created) ++run.changes.directoriesCreated;
}

void cmdMove(ScriptRun& run, const char* line, int lineNumber) {
  ScriptLine sourceLine(line);
  PathText source;
  if (!getZOMApath(run.disk, source, sourceLine.text)) run.record(sourceLine.text, kSourceError, lineNumber);
  run.script.readLine();
  ScriptLine destLine(run.script.getLine());
  int destLineNumber = run.script.getLineNumber();
  if (run.script.isBlank()) {
    run.record(destLine.text, "Premature end of update Script?", destLineNumber);
    return;
  }
  if (source.empty()) return;
  PathText target;
  if (!getZOMApath(run.disk, target, destLine.text)) {
    size_t length = std::strlen(destLine.text);
    char lastByte = length > 0 ? destLine.text[length - 1] : '\0';
    if (lastByte == '/' || lastByte == '\\') {
      cmdMkdir(run, destLine.text, destLineNumber);
      if (!getZOMApath(run.disk, target, destLine.text)) {
        run.record(destLine.text, "Creation of directory failed.", destLineNumber);
        return;
      }
    }
  }
  if (isDirectory(run.disk, source.text()))
    moveDirectory(run, source.text(), target.text(), destLine.text, lineNumber, destLineNumber);
  else
    moveFile(run, sourceLine.text, source.text(), target.text(), destLine.text, lineNumber, destLineNumber);
}

}  // namespace zoma

#ifndef ZOMA_SCRIPT_FILE_COMMANDS_H_
#define ZOMA_SCRIPT_FILE_COMMANDS_H_

namespace zoma {

struct ScriptRun;

// Handlers of the items that change the collection tree. line is the item's
// parameter line as written in the script, lineNumber its number. Every failure
// becomes a record in the error file; none stops the run.

// DELETE: removes a file, or a directory when it is empty.
void cmdDelete(ScriptRun& run, const char* line, int lineNumber);
// MKDIR: creates one directory.
void cmdMkdir(ScriptRun& run, const char* line, int lineNumber);
// MOVE and REPLACE (told apart by run.currentKeyword): reads the destination line and
// brings the source file, or every file of the source directory, there. A move
// is a copy followed by removal of the source, only after the copy succeeded.
void cmdMove(ScriptRun& run, const char* line, int lineNumber);

}  // namespace zoma

#endif  // ZOMA_SCRIPT_FILE_COMMANDS_H_

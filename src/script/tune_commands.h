#ifndef ZOMA_SCRIPT_TUNE_COMMANDS_H_
#define ZOMA_SCRIPT_TUNE_COMMANDS_H_

namespace zoma {

struct ScriptRun;

// Handler of the tune header keywords (TITLE ... FLAGS): resolves the tune path
// of line, reads the item's value lines, loads the tune, applies the keyword's
// change and saves it back. Every failure becomes a record in the error file.
void cmdTune(ScriptRun& run, const char* line, int lineNumber);

}  // namespace zoma

#endif  // ZOMA_SCRIPT_TUNE_COMMANDS_H_

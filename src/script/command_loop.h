#ifndef ZOMA_SCRIPT_COMMAND_LOOP_H_
#define ZOMA_SCRIPT_COMMAND_LOOP_H_

namespace zoma {

struct ScriptRun;

// Executes run.script from its current position to its end: keyword lines set
// run.currentKeyword, every other entry goes to the keyword's handler, failures
// go to run.errors. Shows "Working : nnn%" on standard output, ending at 100% and an
// empty line. scriptLineCount (from the first pass) scales the percentage.
// False when run.observer stopped the run before the script's end.
bool runScript(ScriptRun& run, int scriptLineCount);

}  // namespace zoma

#endif  // ZOMA_SCRIPT_COMMAND_LOOP_H_

#include "driver/finish.h"

#include <cstdio>

#include "driver/dialogue.h"
#include "driver/run_state.h"
#include "fs/disk.h"
#include "fs/file_ops.h"
#include "fs/journaling_disk.h"
#include "script/error_log.h"
#include "script/script_run.h"

namespace zoma {
namespace {

// Files the script into the documents directory; a failure is recorded under
// line number 0 and the last keyword in force.
void fileScript(const RunState& state, ScriptRun& run) {
  PathCursor name(state.scriptName.text());
  name.toLast();
  PathText destination(state.documentsPath.text());
  destination.append("/");
  destination.append(name.current());
  PathText concerned;
  FileProblem problem = copyFile(run.disk, run.copyBuffer, state.scriptPath.text(), destination.text(), false,
                                 concerned);
  if (problem != FileProblem::kNone) run.record(concerned.text(), fileProblemText(problem), 0);
}

[[noreturn]] void reportSuccess(RunState& state) {
  state.disk.removeFile(state.scriptPath.text());
  state.disk.removeFile(state.errorsName.text());
  sayLine(stdout, "Update was successful! Update directory is no longer needed.", 2);
  say(stdout, "P.S. - Check the update file in the ``");
  say(stdout, state.documentsPath.text());
  sayLine(stdout, "'' directory for");
  sayLine(stdout, "answers as to why certain tunes were added (if concerned).");
  stopRun(state, 0);
}

[[noreturn]] void reportErrors(RunState& state, int errorCount) {
  char count[32];
  std::snprintf(count, sizeof count, "%d", errorCount);
  say(stderr, count);
  sayLine(stderr, " errors encountered.");
  say(stderr, "Please read ``");
  say(stderr, state.errorsName.text());
  sayLine(stderr, "'', and ``Readme.1st'' in the update archive.");
  say(stderr, "Email the ZOMA maintainers (address in ``Readme.1st'')");
  sayLine(stderr, " if you encounter any unsolvable problems.");
  stopRun(state, 255);
}

}  // namespace

void closeRun(RunState& state, ScriptRun& run) {
  if (state.journal != nullptr)
    state.journal->item(0, run.currentKeyword, run.errors.bytes(), static_cast<std::uint64_t>(run.errors.count()));
  state.script.close();
  if (run.errors.count() == 0) fileScript(state, run);
  if (state.errorFile) state.errorFile->finish();
  state.errorFile.reset();
}

void finishRun(RunState& state, ScriptRun& run) {
  closeRun(state, run);
  if (run.errors.count() == 0) reportSuccess(state);
  reportErrors(state, run.errors.count());
}

}  // namespace zoma

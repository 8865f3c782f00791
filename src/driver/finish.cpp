#include "driver/finish.h"

#include <cstdio>

#include "driver/dialogue.h"
#include "driver/run_state.h"
#include "fs/file_ops.h"
#include "script/error_log.h"
#include "script/text_file.h"

namespace zoma {
namespace {

void fileScript(const RunState& state) {
  PathCursor name(state.scriptName.text());
  name.toLast();
  PathText destination(state.documentsPath.text());
  destination.append("/");
  destination.append(name.current());
  copyFile(errorFile, errorCount, 0, state.scriptPath.text(), destination.text());
}

[[noreturn]] void reportSuccess(const RunState& state) {
  std::remove(state.scriptPath.text());
  std::remove(state.errorsName.text());
  sayLine(stdout, "Update was successful! Update directory is no longer needed.", 2);
  say(stdout, "P.S. - Check the update file in the ``");
  say(stdout, state.documentsPath.text());
  sayLine(stdout, "'' directory for");
  sayLine(stdout, "answers as to why certain tunes were added (if concerned).");
  stopRun(0);
}

[[noreturn]] void reportErrors(const RunState& state) {
  char count[32];
  std::snprintf(count, sizeof count, "%d", errorCount);
  say(stderr, count);
  sayLine(stderr, " errors encountered.");
  say(stderr, "Please read ``");
  say(stderr, state.errorsName.text());
  sayLine(stderr, "'', and ``Readme.1st'' in the update archive.");
  say(stderr, "Email the ZOMA maintainers (address in ``Readme.1st'')");
  sayLine(stderr, " if you encounter any unsolvable problems.");
  stopRun(255);
}

}  // namespace

void finishRun(const RunState& state) {
  updateScript.close();
  if (errorCount == 0) fileScript(state);
  if (errorFile != nullptr) std::fclose(errorFile);
  errorFile = nullptr;
  if (errorCount == 0) reportSuccess(state);
  reportErrors(state);
}

}  // namespace zoma

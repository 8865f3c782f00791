#include "driver/script_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "driver/dialogue.h"
#include "driver/run_state.h"
#include "fs/zoma_path.h"
#include "script/command_loop.h"
#include "script/error_log.h"
#include "script/text_file.h"

namespace zoma {
namespace {

constexpr const char* kDocumentationFile = "zo_sids.txt";
constexpr int kDocumentationLinesRead = 11;
constexpr int kScriptHeaderLines = 10;
constexpr int kLastUpdateNumber = 1000;
constexpr mode_t kErrorFileMode = 0664;

void findScript(RunState& state) {
  for (int n = 1; n <= kLastUpdateNumber; ++n) {
    state.scriptName.format(n <= 99 ? "%s/Update%02d.zom" : "%s/Update%d.zom", kUpdateDirName, n);
    state.errorsName.format(n <= 99 ? "Errors%02d.zom" : "Errors%d.zom", n);
    if (getZOMApath(state.scriptPath, state.scriptName.text())) {
      state.updateNumber = n;
      return;
    }
  }
  sayLine(stderr, "Error: No ZOMA update script file ``UpdateXY.zom'' found.");
  stopRun(255);
}

// Counts the script's lines and reads the release lines among its first ten.
void firstPass(RunState& state) {
  updateScript.open(state.scriptPath.text());
  state.scriptLineCount = 0;
  while (!updateScript.isEOF()) {
    updateScript.readLine();
    if (++state.scriptLineCount > kScriptHeaderLines) continue;
    if (updateScript.isKey("#PreviousVersion:", true))
      state.previousRelease = parseRelease(updateScript.getRest());
    else if (updateScript.isKey("#ResultingVersion:", true))
      state.resultingRelease = parseRelease(updateScript.getRest());
  }
  updateScript.close();
  if (state.scriptLineCount > 0) return;
  say(stderr, "ZOMA update script file ``");
  say(stderr, state.scriptPath.text());
  sayLine(stderr, "'' is empty.");
  stopRun(255);
}

bool previousScriptFound(const RunState& state) {
  if (state.updateNumber == 1) return true;
  PathText name, resolved;
  name.format("%s/Update%02d.zom", kDocumentsDirName, state.updateNumber - 1);
  return getZOMApath(resolved, name.text());
}

void reportVersions(RunState& state) {
  if (state.previousRelease == 0 || state.resultingRelease == 0) return;
  char text[16];
  formatRelease(text, state.previousRelease);
  say(stdout, "This update requires ZOMA version: ");
  sayLine(stdout, text);
  say(stdout, "The update tool has found version: ");
  if (collectionRelease > 0) formatRelease(text, collectionRelease);
  sayLine(stdout, collectionRelease > 0 ? text : "CHECK FAILED", 2);
  if (collectionRelease != state.previousRelease) state.warningRaised = true;
}

void reportMissingPrevious(RunState& state) {
  char text[96];
  std::snprintf(text, sizeof text, "Could not find the script from Update #%02d (previous update) in the ",
                state.updateNumber - 1);
  sayLine(stderr, text);
  say(stderr, kDocumentsDirName);
  say(stderr, " directory. You are about to ");
  sayLine(stderr, "update an incomplete ZOMA.", 2);
  state.warningRaised = true;
}

void askAfterWarning() {
  sayLine(stdout, "***************");
  sayLine(stdout, "*** WARNING ***");
  sayLine(stdout, "***************", 2);
  sayLine(stdout, "Errors will likely occur if you continue.");
  askToContinue(stdout);
  if (!readAnswer(true)) stopRun(0);
}

void stopOnFile(const char* what, const char* name) {
  lineEnd(stderr);
  say(stderr, what);
  say(stderr, name);
  sayLine(stderr, "''.");
  stopRun(255);
}

void openForExecution(const RunState& state) {
  if (!updateScript.open(state.scriptPath.text()))
    stopOnFile("Error: Could not open ``", state.scriptPath.text());
  int fd = ::open(state.errorsName.text(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kErrorFileMode);
  errorFile = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  // Without the error file every record of the run would be lost: stop before
  // anything in the collection changes.
  if (errorFile == nullptr) {
    if (fd >= 0) ::close(fd);
    stopOnFile("Error: Could not create ``", state.errorsName.text());
  }
  errorCount = 0;
}

}  // namespace

void readCollectionRelease(RunState& state) {
  PathText name, resolved;
  name.format("%s/%s", kDocumentsDirName, kDocumentationFile);
  if (!getZOMApath(resolved, name.text())) {
    say(stderr, "Warning: ZOMA documentation file ``");
    say(stderr, kDocumentationFile);
    sayLine(stderr, "'' not found.", 2);
    state.warningRaised = true;
    return;
  }
  TextFile documentation(resolved.text());
  for (int count = 0; !documentation.isEOF() && count < kDocumentationLinesRead; ++count) {
    documentation.readLine();
    if (documentation.isKey("release", true)) collectionRelease = parseRelease(documentation.getRest());
  }
}

void prepareScript(RunState& state) {
  findScript(state);
  firstPass(state);
  bool previousFound = previousScriptFound(state);
  reportVersions(state);
  if (!previousFound) reportMissingPrevious(state);
  if (state.warningRaised) askAfterWarning();
  skipPrematureEndCheck = state.previousRelease == 23 && state.resultingRelease == 24;
  openForExecution(state);
}

}  // namespace zoma

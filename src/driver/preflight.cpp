#include "driver/preflight.h"

#include "driver/dialogue.h"
#include "driver/run_state.h"
#include "fs/path/zoma_path.h"
#include "platform/process_info.h"

namespace zoma {

void locateCollection(RunState& state) {
  PathText ignored;
  state.updateFound = getZOMApath(state.disk, ignored, kUpdateDirName);
  state.docsFound = getZOMApath(state.disk, state.documentsPath, kDocumentsDirName);
}

Outcome checkLocation(const RunState& state, const char* programName) {
  if (state.updateFound && state.docsFound) return Outcome::goOn();
  if (!state.docsFound) sayLine(stderr, "Could not locate ZOMA documents directory.");
  if (!state.updateFound) sayLine(stderr, "Could not locate ZOMA update directory.");
  lineEnd(stderr);
  say(stderr, "Error: ");
  say(stderr, programNameOf(programName).c_str());
  say(stderr, " must be run from within the ZOMA ");
  say(stderr, kUpdateDirName);
  sayLine(stderr, " directory.");
  return Outcome::stop(kExitFailure);
}

Outcome checkMarkerDirectory(RunState& state) {
  PathText marker;
  if (getZOMApath(state.disk, marker, kMarkerDirName)) return Outcome::goOn();
  sayLine(stderr, "Ivo Brannock directory not detected!");
  say(stderr, "Perhaps you did not follow the directions stated at the start of this ");
  sayLine(stderr, "program?");
  sayLine(stderr, "The update directory must reside directly in the ZOMA directory.");
  say(stderr, "Errors will likely occur if you continue (unless you deleted the ``");
  say(stderr, kMarkerDirName);
  sayLine(stderr, "'' directory and this update does not depend on it).");
  askToContinue(stderr);
  return readAnswer(true) ? Outcome::goOn() : Outcome::stop(kExitSuccess);
}

}  // namespace zoma

/*
 * Checks, before any script is read, that the tool was started in the right place.
 * locateCollection records in the run state whether the two directories were found, and
 * checkLocation turns those flags into a go-on or a stop, so it has to be called second.
 * checkMarkerDirectory makes its own lookup and leaves the decision to the user.
 */
#include "driver/preflight.h"

#include <string>

#include "fs/path/zoma_path.h"
#include "platform/process_info.h"
#include "run/dialogue.h"
#include "run/run_state.h"

namespace zoma {
namespace {

// True when the working directory holds the documents directory: the tool
// was started in the main directory instead of its update directory.
bool inMainDirectory(Disk& disk) {
  PathText stored;
  if (!disk.findEntry(".", kDocumentsDirName, stored)) return false;
  // Links are followed here: a documents directory reached through a symbolic link counts, a plain
  // file of that name does not.
  return disk.status(stored.text(), true).kind == EntryKind::kDirectory;
}

}  // namespace

void locateCollection(RunState& state) {
  PathText ignored;
  // Only the answer matters for the update directory, so its path is dropped. The documents path
  // is kept in the state for later steps.
  state.updateFound = getZOMApath(state.disk, ignored, kUpdateDirName);
  state.docsFound = getZOMApath(state.disk, state.documentsPath, kDocumentsDirName);
}

Outcome checkLocation(const RunState& state, const char* programName) {
  if (state.updateFound && state.docsFound) return Outcome::goOn();
  if (!state.docsFound) sayLine(stderr, "Could not locate ZOMA documents directory.");
  // From the main directory the lookup beside the working directory misses, although the documents
  // directory lies right inside it. Only then does this hint fit.
  if (!state.docsFound && inMainDirectory(state.disk)) {
    std::string hint = std::string("This is the main ZOMA directory: run the tool inside its ``") + kUpdateDirName +
                       "'' directory, or hand it the downloaded update archive (" + lastPathComponent(programName) +
                       " UpdateNN.zip).";
    sayLine(stderr, hint.c_str());
  }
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

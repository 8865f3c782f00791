/*
 * Finds the update script, reads what its header says and settles whether the run may go on. In
 * prepareScript each step fills the run state for the next: the script's number and names, then
 * its line count and releases, then whether an interrupted run is resumed. The checks of a fresh
 * run do not stop it; they raise warningRaised, and a single prompt at the end covers them all.
 * readCollectionRelease raises the same flag and supplies the release compared here, so it belongs
 * before prepareScript. openForExecution comes last, as it needs the names found.
 */
#include "driver/script_setup.h"

#include <cstdio>
#include <cstring>

#include "fs/disk.h"
#include "fs/path/zoma_path.h"
#include "recovery/journal_inspect.h"
#include "run/dialogue.h"
#include "run/run_state.h"
#include "script/text_file.h"

namespace zoma {
namespace {

constexpr const char* kDocumentationFile = "zo_sids.txt";
constexpr int kDocumentationLinesRead = 11;
constexpr int kScriptHeaderLines = 10;
constexpr int kLastUpdateNumber = 1000;
constexpr Permissions kErrorFileMode = 0664;

Outcome findScript(RunState& state) {
  for (int n = 1; n <= kLastUpdateNumber; ++n) {
    // Both names are formed from the same number, so the error file matches the script. Numbers
    // below 100 get two digits: 7 gives update/Update07.zom and Errors07.zom, 100 gives
    // update/Update100.zom. A number whose names do not fit is passed over.
    bool named = state.scriptName.format(n <= 99 ? "%s/Update%02d.zom" : "%s/Update%d.zom", kUpdateDirName, n) &&
                 state.errorsName.format(n <= 99 ? "Errors%02d.zom" : "Errors%d.zom", n);
    if (named && getZOMApath(state.disk, state.scriptPath, state.scriptName.text())) {
      state.updateNumber = n;
      return Outcome::goOn();
    }
  }
  sayLine(stderr, "Error: No ZOMA update script file ``UpdateXY.zom'' found.");
  return Outcome::stop(kExitFailure);
}

// Counts the script's lines and reads the release lines among its first ten.
Outcome firstPass(RunState& state) {
  TextFile& script = state.script;
  script.open(state.scriptPath.text());
  state.scriptLineCount = 0;
  while (!script.isEOF()) {
    script.readLine();
    // The tenth line is still examined; from the eleventh on, lines are only counted. If a key
    // occurs twice in the header, the later line wins.
    if (++state.scriptLineCount > kScriptHeaderLines) continue;
    if (script.isKey("#PreviousVersion:", true))
      state.previousRelease = parseRelease(script.getRest());
    else if (script.isKey("#ResultingVersion:", true))
      state.resultingRelease = parseRelease(script.getRest());
  }
  // Closed here because openForExecution opens the script again for the command loop.
  script.close();
  if (state.scriptLineCount > 0) return Outcome::goOn();
  say(stderr, "ZOMA update script file ``");
  say(stderr, state.scriptPath.text());
  sayLine(stderr, "'' is empty.");
  return Outcome::stop(kExitFailure);
}

bool previousScriptFound(RunState& state) {
  // The first update has no predecessor that could be missing.
  if (state.updateNumber == 1) return true;
  PathText name, resolved;
  // The 2 in the format is a minimum width, so longer numbers come out whole: update 8 looks for
  // Update07.zom, update 101 for Update100.zom.
  return name.format("%s/Update%02d.zom", kDocumentsDirName, state.updateNumber - 1) &&
         getZOMApath(state.disk, resolved, name.text());
}

void reportVersions(RunState& state) {
  // A script that lacks either release line, or has an unreadable one, makes no demand on the
  // version: nothing is compared and no warning raised.
  if (state.previousRelease == 0 || state.resultingRelease == 0) return;
  char text[16];
  formatRelease(text, state.previousRelease);
  say(stdout, "This update requires ZOMA version: ");
  sayLine(stdout, text);
  say(stdout, "The update tool has found version: ");
  Release found = state.collectionRelease;
  if (found > 0) formatRelease(text, found);
  sayLine(stdout, found > 0 ? text : "CHECK FAILED", 2);
  // Only an exact match passes. With 23 required, a collection at 24 raises the warning just as
  // one at 22 does, and so does 0, shown above as CHECK FAILED.
  if (found != state.previousRelease) state.warningRaised = true;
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

// True when the documents directory holds a filed script of the same name
// and the same bytes as the one about to run.
bool alreadyApplied(RunState& state) {
  // The directory part is dropped, so that update/Update07.zom is looked for as
  // DOCUMENTS/Update07.zom.
  PathCursor name(state.scriptName.text());
  name.toLast();
  PathText filedName, filed;
  if (!filedName.format("%s/%s", kDocumentsDirName, name.current()) ||
      !getZOMApath(state.disk, filed, filedName.text()))
    return false;
  FsStatus error;
  std::unique_ptr<InputFile> a = state.disk.openInput(filed.text(), error);
  std::unique_ptr<InputFile> b = state.disk.openInput(state.scriptPath.text(), error);
  // Files of different sizes cannot be equal, and with equal sizes the first file's length can
  // bound the loop for both.
  if (!a || !b || a->size() != b->size()) return false;
  char first[4096], second[4096];
  for (FileSize offset = 0; offset < a->size();) {
    ReadCount got = a->readAt(first, sizeof first, offset);
    // The second file must deliver exactly as many bytes as the first just did, or the blocks
    // would not line up. A failed or short read counts as a difference, so the update is then not
    // reported as applied.
    if (got <= 0 || b->readAt(second, static_cast<std::size_t>(got), offset) != got ||
        std::memcmp(first, second, static_cast<std::size_t>(got)) != 0)
      return false;
    offset += got;
  }
  return true;
}

void reportAlreadyApplied(RunState& state) {
  PathCursor name(state.scriptName.text());
  name.toLast();
  say(stderr, "This update seems to have been applied already: ``");
  say(stderr, kDocumentsDirName);
  say(stderr, "/");
  say(stderr, name.current());
  sayLine(stderr, "'' holds the same script.", 2);
  state.warningRaised = true;
}

Outcome askAfterWarning() {
  sayLine(stdout, "***************");
  sayLine(stdout, "*** WARNING ***");
  sayLine(stdout, "***************", 2);
  sayLine(stdout, "Errors will likely occur if you continue.");
  askToContinue(stdout);
  return readAnswer(true) ? Outcome::goOn() : Outcome::stop(kExitSuccess);
}

// The text in what has to end with the opening quotes, since the closing ones are added here after
// the name.
Outcome stopOnFile(const char* what, const char* name) {
  lineEnd(stderr);
  say(stderr, what);
  say(stderr, name);
  sayLine(stderr, "''.");
  return Outcome::stop(kExitFailure);
}

}  // namespace

Outcome openForExecution(RunState& state) {
  // A resumed run leaves before the error file is created, because it continues with its files
  // where they stood.
  if (state.resume.active) return openForResume(state);
  if (!state.script.open(state.scriptPath.text()))
    return stopOnFile("Error: Could not open ``", state.scriptPath.text());
  FsStatus error;
  state.errorFile = state.errorDisk.createFile(state.errorsName.text(), kErrorFileMode, false, error);
  // Without the error file every record of the run would be lost: stop before
  // anything in the collection changes.
  if (!state.errorFile) return stopOnFile("Error: Could not create ``", state.errorsName.text());
  return Outcome::goOn();
}

void readCollectionRelease(RunState& state) {
  PathText name, resolved;
  if (!name.format("%s/%s", kDocumentsDirName, kDocumentationFile) || !getZOMApath(state.disk, resolved, name.text())) {
    say(stderr, "Warning: ZOMA documentation file ``");
    say(stderr, kDocumentationFile);
    sayLine(stderr, "'' not found.", 2);
    state.warningRaised = true;
    // collectionRelease is left as it was; at its initial 0, reportVersions says that the check
    // failed.
    return;
  }
  TextFile documentation(state.disk, resolved.text());
  for (int count = 0; !documentation.isEOF() && count < kDocumentationLinesRead; ++count) {
    documentation.readLine();
    // The loop does not end at the first match, so the last matching line within the limit
    // decides. A rest of "2.4" is stored as 24.
    if (documentation.isKey("release", true)) state.collectionRelease = parseRelease(documentation.getRest());
  }
}

Outcome prepareScript(RunState& state) {
  // A finish cut short may have removed the script: it is put back first.
  restoreInterruptedFinish(state);
  Outcome outcome = findScript(state);
  // The order matters: firstPass opens the path that findScript resolved. The first step that
  // stops skips the others, and its outcome is the one returned.
  if (outcome.stops() || (outcome = firstPass(state)).stops() || (outcome = inspectJournal(state)).stops())
    return outcome;
  // Set ahead of the return below, so that a resumed run gets the flag as well.
  state.skipPrematureEndCheck = state.previousRelease == kRelease23 && state.resultingRelease == kRelease24;
  // A resumed run was agreed to when it started; its warnings are not repeated.
  if (state.resume.active) return Outcome::goOn();
  bool previousFound = previousScriptFound(state);
  reportVersions(state);
  if (!previousFound) reportMissingPrevious(state);
  if (alreadyApplied(state)) reportAlreadyApplied(state);
  return state.warningRaised ? askAfterWarning() : Outcome::goOn();
}

}  // namespace zoma

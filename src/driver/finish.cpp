#include "driver/finish.h"

#include <cstdio>
#include <string>

#include "fs/disk.h"
#include "fs/file_ops.h"
#include "recovery/item_groups.h"
#include "run/dialogue.h"
#include "run/late_warnings.h"
#include "run/run_state.h"
#include "run/shown_path.h"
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
  PathText concerned;
  // A name too long for the tool cannot be opened: it is never cut short.
  if (!destination.append("/") || !destination.append(name.current())) {
    run.record(state.documentsPath.text(), fileProblemText(FileProblem::kDestinationUnopenable), 0);
    return;
  }
  FileProblem problem = copyFile(run.disk, run.copyBuffer, state.scriptPath.text(), destination.text(), false,
                                 concerned);
  if (problem != FileProblem::kNone) run.record(concerned.text(), fileProblemText(problem), 0);
}

Outcome reportSuccess(RunState& state) {
  // The script is filed by now: a copy that stays behind loses nothing, and
  // the user is told of it at the end.
  for (const char* done : {state.scriptPath.text(), state.errorsName.text()}) {
    FsStatus error = state.disk.removeFile(done);
    if (error != FsError::kNone) addLateWarning(std::string("remove ``") + done + "''", error.kind());
  }
  // Success is told only once everything the run did is on the device.
  GroupEnd committed = commitGroup(state);
  if (committed != GroupEnd::kCommitted) return outcomeOf(committed);
  sayLine(stdout, "Update was successful! Update directory is no longer needed.", 2);
  say(stdout, "P.S. - Check the update file in the ``");
  say(stdout, shownPath(state, state.documentsPath.text()).c_str());
  sayLine(stdout, "'' directory for");
  sayLine(stdout, "answers as to why certain tunes were added (if concerned).");
  return Outcome::stop(kExitSuccess);
}

// Says when the error file holds fewer records than were counted: its writes
// failed (a full drive), or it could not be stored when it was closed.
void reportIncompleteErrorFile(const RunState& state, const ErrorLog& errors) {
  std::string file = "``" + shownPath(state, state.errorsName.text()) + "''";
  std::string text;
  if (errors.missing() > 0) {
    text = "Warning: " + file + " is incomplete: " + std::to_string(errors.missing()) + " of the " +
           std::to_string(errors.count()) + " records could not be written to it (" +
           describeFsError(errors.writeError().kind()) + ").";
  } else if (state.errorFileError != FsError::kNone) {
    text = "Warning: " + file + " may be incomplete: it could not be stored (" +
           describeFsError(state.errorFileError.kind()) + ").";
  } else {
    return;
  }
  sayLine(stderr, text.c_str());
}

Outcome reportErrors(RunState& state, const ErrorLog& errors) {
  GroupEnd committed = commitGroup(state);
  if (committed != GroupEnd::kCommitted) return outcomeOf(committed);
  char count[32];
  std::snprintf(count, sizeof count, "%d", errors.count());
  say(stderr, count);
  sayLine(stderr, " errors encountered.");
  reportIncompleteErrorFile(state, errors);
  say(stderr, "Please read ``");
  say(stderr, shownPath(state, state.errorsName.text()).c_str());
  sayLine(stderr, "'', and ``Readme.1st'' in the update archive.");
  say(stderr, "Email the ZOMA maintainers (address in ``Readme.1st'')");
  sayLine(stderr, " if you encounter any unsolvable problems.");
  return Outcome::stop(kExitFailure);
}

}  // namespace

GroupEnd closeRun(RunState& state, ScriptRun& run) {
  // The finish is a group of its own, recorded as line 0.
  GroupEnd committed = commitGroup(state);
  if (committed == GroupEnd::kCommitted)
    committed = itemStarts(state, GroupPolicy(), 0, run.currentKeyword, run.errors);
  if (committed != GroupEnd::kCommitted) return committed;
  state.script.close();
  if (run.errors.count() == 0) fileScript(state, run);
  // The finish's records are written before the file is closed (its group's
  // commit comes after the summary is decided).
  run.errors.hold(false);
  // Stored before it is closed: the summary that names it comes after, and
  // only a sync of the file itself reaches every drive.
  if (state.errorFile && (!state.errorFile->sync() || !state.errorFile->finish()))
    state.errorFileError = state.errorFile->error();
  state.errorFile.reset();
  return GroupEnd::kCommitted;
}

Outcome finishRun(RunState& state, ScriptRun& run) {
  GroupEnd closed = closeRun(state, run);
  if (closed != GroupEnd::kCommitted) return outcomeOf(closed);
  return run.errors.count() == 0 ? reportSuccess(state) : reportErrors(state, run.errors);
}

}  // namespace zoma

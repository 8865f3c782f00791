/*
 * Words the messages for a run that stops over its journal and turns each into the stop its caller
 * hands on. A refusal returns a stopping outcome and leaves the run's state alone. A failed commit
 * goes through the shared farewell, which also drops the journal pointer.
 */
#include "recovery/journal_stops.h"

#include <cstdio>
#include <string>

#include "recovery/run_journal.h"
#include "run/dialogue.h"
#include "run/run_state.h"
#include "run/shown_path.h"

namespace zoma {

Outcome refuseJournal(const std::string& what, const char* howToGoOn) {
  std::string text = "Error: The journal ``" + runJournalFile() + "'' " + what;
  lineEnd(stderr);
  sayLine(stderr, text.c_str());
  sayLine(stderr, "Nothing was changed.");
  sayLine(stderr, howToGoOn);
  return Outcome::stop(kExitFailure);
}

void leaveJournalForNextRun(RunState& state) {
  sayLine(stderr, "Mend the cause, then run zoma-update again to finish the update, or");
  sayLine(stderr, "zoma-update --undo to take it back.");
  state.journal = nullptr;
}

GroupEnd stopOnCommit(RunState& state, const GroupCommit::Failure& failure) {
  std::string path = failure.path;
  // The slash added to the main directory keeps a sibling out: with "/m", "/m/a" is shown as
  // "../a", while "/mx/a" stays whole.
  if (path.rfind(state.mainDir + "/", 0) == 0) path = "../" + path.substr(state.mainDir.size() + 1);
  std::string text = "Error: Could not change ``" + path + "'': " + describeFsError(failure.error.kind()) + ".";
  lineEnd(stderr);
  sayLine(stderr, text.c_str());
  int line = static_cast<int>(state.group.start.numbers[0]);
  text = line > 0 ? "The update stopped at line " + std::to_string(line) + " of " + shownScript(state) + "."
                  : std::string("The update stopped while filing its script.");
  sayLine(stderr, text.c_str());
  leaveJournalForNextRun(state);
  return GroupEnd::kStopped;
}

}  // namespace zoma

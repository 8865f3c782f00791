/*
 * Gathers warnings in one program-wide list until the end of a run or undo prints them in the
 * order they came. The overloads that take a failure build the sentence themselves, and each path
 * puts "Warning: " in front once.
 */
#include "run/late_warnings.h"

#include <cstdio>

#include "run/dialogue.h"

namespace zoma {
namespace {

// Program-wide: the failures come from distant steps, and one run or undo
// tells them all at its end.
std::vector<std::string>& kept() {
  static std::vector<std::string> lines;
  return lines;
}

}  // namespace

void addLateWarning(const std::string& what, FsError kind) {
  kept().push_back("Warning: Could not " + what + ": " + describeFsError(kind) + ".");
}

void addLateWarning(const char* action, const FsStatus& failure) {
  addLateWarning(std::string(action) + " ``" + failure.path() + "''", failure.kind());
}

void addLateWarning(const std::string& sentence) { kept().push_back("Warning: " + sentence); }

std::string changesText(int count) { return std::to_string(count) + (count == 1 ? " change" : " changes"); }

void notePreviewTakeBack(int failed) {
  if (failed == 0) return;
  // For example, 1 gives "1 change of the interrupted run" and 3 gives "3 changes".
  addLateWarning("The preview could not take back " + changesText(failed) +
                 " of the interrupted run; the run itself may differ from what it showed.");
}

const std::vector<std::string>& lateWarnings() { return kept(); }

void tellLateWarnings() {
  for (const std::string& line : kept()) sayLine(stderr, line.c_str());
  // Emptying the list keeps a second call from repeating the lines; a reference obtained from
  // lateWarnings() sees it empty too.
  kept().clear();
}

}  // namespace zoma

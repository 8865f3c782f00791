#include "recovery/journal_questions.h"

#include <cstdint>
#include <cstdio>

#include "journal/journal_format.h"
#include "platform/local_time.h"
#include "run/dialogue.h"
#include "run/run_state.h"
#include "run/shown_path.h"

namespace zoma {
namespace {

Outcome stopUnlessYes() {
  Reply reply = askOwnQuestion();
  if (reply == Reply::kYes) return Outcome::goOn();
  return Outcome::stop(reply == Reply::kNo ? kExitSuccess : kExitFailure);
}

// How many records the run that the finished journal records wrote. A
// journal of an earlier version does not say: its finish's item record holds
// the count the finish started with; the finish files the script only after a
// run without errors, and a failure to file it is one more.
std::uint64_t errorsOf(const Journal& journal) {
  const JournalRecord& finish = journal.records.back();
  if (finish.counted) return finish.numbers[1];
  if (finish.numbers[0] == 0) return 0;
  std::uint64_t counted = 0;
  for (const JournalRecord& record : journal.records)
    if (record.type == JournalRecord::kItem && record.numbers[0] == 0) counted = record.numbers[3];
  return counted > 0 ? counted : 1;
}

std::string errorsText(std::uint64_t errors) {
  if (errors == 0) return "without errors";
  return "with " + std::to_string(errors) + (errors == 1 ? " error" : " errors");
}

}  // namespace

std::string localTimeText(std::time_t when) {
  std::tm local;
  char text[64];
  if (!localTime(when, local) || std::strftime(text, sizeof text, "%Y-%m-%d at %H:%M", &local) == 0)
    return std::string();
  return text;
}

int percentDone(int line, int lineCount) {
  if (line <= 1 || lineCount <= 0) return 0;
  return static_cast<int>(static_cast<long long>(line - 1) * 100 / lineCount);
}

Outcome askToResume(const RunState& state) {
  char text[64];
  std::snprintf(text, sizeof text, "An interrupted run of update #%02d stopped ", state.updateNumber);
  std::string line = text;
  int from = state.resume.line;
  if (from == 0) {
    line += "while filing " + shownScript(state) + ".";
    sayLine(stdout, line.c_str());
    sayLine(stdout, "The tool will take back what it did to the item in flight and finish the update.");
    return stopUnlessYes();
  }
  // The run picks up at the first item of the group whose changes it was
  // making: every item before it is in the collection.
  int percent = percentDone(from, state.scriptLineCount);
  line += from <= 1       ? std::string("with none")
          : percent == 0 ? std::string("with less than 1%")
                         : "with about " + std::to_string(percent) + "%";
  line += " of " + shownScript(state) + " done.";
  sayLine(stdout, line.c_str());
  line = "The tool will take back what it did from line " + std::to_string(from) + " on (the group of items in flight)";
  sayLine(stdout, line.c_str());
  sayLine(stdout, "and run the update again from that line to its end.");
  return stopUnlessYes();
}

Outcome askToApplyAgain(RunState& state, const Journal& journal, std::time_t applied) {
  char number[16];
  std::snprintf(number, sizeof number, "%02d", state.updateNumber);
  std::string when = applied > 0 ? localTimeText(applied) : std::string();
  std::string text = "Warning: Update #" + std::string(number) + " was applied already, " +
                     (when.empty() ? std::string() : "on " + when + ", ") + errorsText(errorsOf(journal)) + ".";
  sayLine(stderr, text.c_str());
  text = "Running " + shownScript(state) + " again repeats every item of it:";
  sayLine(stderr, text.c_str());
  sayLine(stderr, "its changes are made once more. To run it again from the start, first take");
  sayLine(stderr, "the update back with ``zoma-update --undo''.", 2);
  return stopUnlessYes();
}

Reply askToGoOnWithoutJournal(const std::string& journalFile, FsError error) {
  std::string text =
      "Warning: Could not write the journal ``" + journalFile + "'': " + describeFsError(error) + ".";
  sayLine(stderr, text.c_str());
  sayLine(stderr, "Without its journal the update can be neither resumed after an interruption nor");
  sayLine(stderr, "undone. Nothing was changed yet: make room on the drive (or make the collection");
  sayLine(stderr, "writable) and run the tool again, or go on without being able to undo the update.", 2);
  return askOwnQuestion();
}

}  // namespace zoma

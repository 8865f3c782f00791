#ifndef ZOMA_RUN_OUTCOME_H_
#define ZOMA_RUN_OUTCOME_H_

namespace zoma {

// The exit statuses of the tool.
enum ExitStatus : int {
  // The update ran without errors, a prompt was declined, a preview ran to its
  // end (whatever the update would end with), the help or the version was
  // shown, or an undo took the update back.
  kExitSuccess = 0,
  // --undo found no update to take back.
  kExitNothingToUndo = 1,
  // An option or argument was not understood; nothing was done.
  kExitUsage = 2,
  // An error stopped the tool, the update counted errors, an undo could not
  // take every change back, or no answer came at a question.
  kExitFailure = 255,
};
// With update archives the process ends with the status of the first run
// that did not succeed, one of these; a signal that ends a run ends the
// process, as without archives.

// What a step of the run comes to: the run goes on to the next step, or it
// stops, having said why, and the process ends with status. Each step
// returns its outcome to its caller; runUpdate returns the status to main,
// the one place that ends the process.
class [[nodiscard]] Outcome {
 public:
  static Outcome goOn() { return Outcome(false, kExitSuccess); }
  static Outcome stop(int status) { return Outcome(true, status); }

  bool stops() const { return stops_; }
  // The exit status of an outcome that stops; kExitSuccess for one that goes on.
  int status() const { return status_; }

 private:
  Outcome(bool stops, int status) : stops_(stops), status_(status) {}

  bool stops_;
  int status_;
};

}  // namespace zoma

#endif  // ZOMA_RUN_OUTCOME_H_

#ifndef ZOMA_RUN_INTERRUPT_NOTICE_H_
#define ZOMA_RUN_INTERRUPT_NOTICE_H_

namespace zoma {

// What a run says when SIGINT, SIGTERM or SIGHUP ends it while the collection
// may be changing: one line on standard error, after a line end (the progress
// display may stand in the middle of a line).
enum class Interruption {
  kUpdate,                // the journal records the run: it can be finished or undone
  kUpdateWithoutJournal,  // nothing records it
  kUndo,                  // an undo: it can be finished
};

// The line said, line ends included.
const char* interruptionText(Interruption what);

// From now on, each of the three signals writes the line of what (write(2)
// only) and then ends the process as the signal does by default.
void armInterruptNotice(Interruption what);
// The signals end the process silently again, as before armInterruptNotice.
void disarmInterruptNotice();

}  // namespace zoma

#endif  // ZOMA_RUN_INTERRUPT_NOTICE_H_

/*
 * Picks the sentence when the handler is armed, so no text has to be chosen while a signal is
 * being handled. The texts are string literals, so the pointer handed over stays valid for the
 * whole process.
 */
#include "run/interrupt_notice.h"

#include "platform/interrupt_handler.h"

namespace zoma {

const char* interruptionText(Interruption what) {
  switch (what) {
    case Interruption::kUpdate:
      return "\nThe update was interrupted: run zoma-update again to finish it, or zoma-update --undo to take it "
             "back.\n";
    case Interruption::kUpdateWithoutJournal:
      return "\nThe update was interrupted; it ran without its journal, so it can be neither finished nor undone.\n";
    case Interruption::kUndo:
      return "\nThe undo was interrupted: run zoma-update --undo again to finish it.\n";
  }
  return "";
}

void armInterruptNotice(Interruption what) { armInterruptHandler(interruptionText(what)); }

void disarmInterruptNotice() { disarmInterruptHandler(); }

}  // namespace zoma

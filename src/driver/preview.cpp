/*
 * Turns a preview that has run its script into a report on standard output. finishPreview closes
 * the run first, then takes the number of records and hands that one number to the record list,
 * the table of changes and the closing sentence, so that the three agree. The records are read
 * back through the state's disk, where the run left its error file.
 */
#include "driver/preview.h"

#include <cstdio>
#include <string>

#include "driver/finish.h"
#include "fs/disk.h"
#include "fs/overlay/overlay_disk.h"
#include "run/dialogue.h"
#include "run/run_state.h"
#include "run/shown_path.h"
#include "script/script_run.h"

namespace zoma {

namespace {

// Copies the records from the preview's error file to standard output.
void showRecords(RunState& state, int count) {
  if (count == 0) {
    sayLine(stdout, "Preview: the update would write no records.", 2);
    return;
  }
  char head[64];
  std::snprintf(head, sizeof head, "Preview: the update would write %d record%s to ``", count,
                count == 1 ? "" : "s");
  say(stdout, head);
  say(stdout, shownPath(state, state.errorsName.text()).c_str());
  sayLine(stdout, "'':");
  FsStatus error;
  std::unique_ptr<InputFile> records = state.disk.openInput(state.errorsName.text(), error);
  char block[4096];
  ReadCount got = 0;
  // Each read starts where the last one ended, so short reads do no harm, and a result of 0 or
  // below ends the loop. A file of 10000 bytes comes as 4096, 4096 and 1808 bytes. When the file
  // could not be opened, nothing is copied.
  for (FileSize offset = 0; records && (got = records->readAt(block, sizeof block, offset)) > 0; offset += got)
    std::fwrite(block, 1, static_cast<std::size_t>(got), stdout);
  lineEnd(stdout);
}

void showCount(const char* label, int count) {
  char row[80];
  // A row is 40 columns wide: two spaces, the label padded to 31 and the count right-aligned in 7.
  // A longer label would push its number out of line.
  std::snprintf(row, sizeof row, "  %-31s%7d", label, count);
  sayLine(stdout, row);
}

void showChanges(const ChangeCounts& changes, int records) {
  sayLine(stdout, "It would make these changes:");
  showCount("directories created", changes.directoriesCreated);
  showCount("files moved", changes.filesMoved);
  showCount("files replaced", changes.filesReplaced);
  showCount("files and directories deleted", changes.entriesDeleted);
  showCount("tunes edited", changes.tunesEdited);
  showCount("records", records);
  lineEnd(stdout);
}

void showOutcome(const RunState& state, int records) {
  if (records == 0) {
    say(stdout, "The update would end with exit status 0: successful, its script filed into ``");
    say(stdout, shownPath(state, state.documentsPath.text()).c_str());
    sayLine(stdout, "''.");
  } else {
    char text[96];
    std::snprintf(text, sizeof text, "The update would end with exit status 255: %d errors encountered.", records);
    sayLine(stdout, text);
  }
  sayLine(stdout, "Nothing was changed (--dry-run).");
}

}  // namespace

void showPreviewNotice() {
  sayLine(stdout, "Preview (--dry-run): the update runs in memory only; nothing on disk is");
  sayLine(stdout, "created, changed or removed.", 2);
}

Outcome finishPreview(RunState& state, ScriptRun& run) {
  // A preview commits nothing: its finish is never set back.
  closeRun(state, run);
  // Counted only after closeRun, which may add a record itself when the script cannot be filed. A
  // run without errors can thus still show one record and exit status 255.
  int records = run.errors.count();
  showRecords(state, records);
  showChanges(run.changes, records);
  showOutcome(state, records);
  return Outcome::stop(kExitSuccess);
}

}  // namespace zoma

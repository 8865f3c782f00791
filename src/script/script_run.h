#ifndef ZOMA_SCRIPT_SCRIPT_RUN_H_
#define ZOMA_SCRIPT_SCRIPT_RUN_H_

#include "script/error_log.h"
#include "script/keywords.h"
#include "script/text_file.h"
#include "tune/release.h"

namespace zoma {

class Disk;

// The changes a run made, counted by the handlers as each one succeeds.
struct ChangeCounts {
  int directoriesCreated = 0;  // by MKDIR and by destinations ending with a separator
  int filesMoved = 0;          // by MOVE, every file of a moved directory counted
  int filesReplaced = 0;       // by REPLACE, the same way
  int entriesDeleted = 0;      // files and directories removed by DELETE
  int tunesEdited = 0;         // tunes saved by the header commands
};

// What the command loop does with an item an observer was told of.
enum class ItemStart {
  kRun,      // runs it
  kSetBack,  // reads on from where the observer set the script back to
  kStop,     // leaves the loop at once, its progress as it stands
};

// Told when each item starts, before its handler changes anything (a journal
// notes where the run stands).
class ItemObserver {
 public:
  virtual ~ItemObserver() = default;
  virtual ItemStart itemStarts(int lineNumber, int keyword, const ErrorLog& errors) = 0;
};

// Everything one execution of an update script works with, handed to the
// command loop and every handler. The driver sets it up; nothing of it is
// program-wide, so a test can run handlers on a disk of its own.
struct ScriptRun {
  ScriptRun(Disk& disk, TextFile& script, ErrorLog& errors, char* copyBuffer, Release collectionRelease)
      : disk(disk), script(script), errors(errors), copyBuffer(copyBuffer), collectionRelease(collectionRelease) {}

  // Records a failure of the current item under the keyword in force.
  void record(const char* text, const char* message, int lineNumber) {
    errors.record(lineNumber, currentKeyword, message, text);
  }

  Disk& disk;
  TextFile& script;  // positioned by the loop; handlers read their value lines from it
  ErrorLog& errors;
  char* copyBuffer;  // kCopyBufferSize bytes
  const Release collectionRelease;
  // Set for the update from release 2.3 to 2.4: blank value lines of CREDITS and
  // FLAGS are then not reported.
  bool skipPrematureEndCheck = false;
  // The keyword in force; kNoKeyword until the first keyword line. Only the loop sets it.
  int currentKeyword = kNoKeyword;
  // Lines the loop discards after the current item (set by a tune item abandoned
  // before its value lines).
  int skipLines = 0;
  ItemObserver* observer = nullptr;  // none when null
  ChangeCounts changes;
  // The percentage the progress display shows, -1 before it is shown; and
  // whether it has ended. A run set back to an earlier item shows it on from
  // there, never again from the start.
  int progressShown = -1;
  bool progressEnded = false;
};

}  // namespace zoma

#endif  // ZOMA_SCRIPT_SCRIPT_RUN_H_

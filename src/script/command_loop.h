#ifndef ZOMA_SCRIPT_COMMAND_LOOP_H_
#define ZOMA_SCRIPT_COMMAND_LOOP_H_

namespace zoma {

// Keyword numbers: indexes into keywordTable, and the labels of error records.
enum Keyword : int {
  kTitle = 0, kAuthor, kReleased, kSpeed, kSongs, kCredits, kDelete, kMove, kReplace,
  kMkdir, kFixLoad, kInitPlay, kMusPlayer, kPlaySid, kClock, kSidModel, kFreePages,
  kFlags, kCopyright, kNoKeyword
};

// The script keywords in keyword-number order.
extern const char* const keywordTable[kNoKeyword];

// The keyword in force; kNoKeyword until the first keyword line. Only the loop sets it.
extern int currentKeyword;
// Lines the loop discards after the current item (set by a tune item abandoned
// before its value lines).
extern int skipLines;
// Set for the update from release 2.3 to 2.4: blank value lines of CREDITS and
// FLAGS are then not reported.
extern bool skipPrematureEndCheck;

// Executes updateScript from its current position to its end: keyword lines set
// currentKeyword, every other entry goes to the keyword's handler, failures go to
// the error file. Shows "Working : nnn%" on standard output, ending at 100% and an
// empty line. scriptLineCount (from the first pass) scales the percentage.
void runScript(int scriptLineCount);

}  // namespace zoma

#endif  // ZOMA_SCRIPT_COMMAND_LOOP_H_

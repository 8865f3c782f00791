#ifndef ZOMA_SCRIPT_KEYWORDS_H_
#define ZOMA_SCRIPT_KEYWORDS_H_

#include "tune/release.h"

namespace zoma {

// Keyword numbers: indexes into keywordTable. The journal's item records
// store them (journal_format.h), kNoKeyword's included (an item before the
// first keyword line), and a resumed run reads them back from a journal an
// earlier release may have written. So no number may change: a keyword
// added anywhere, even last, moves kNoKeyword, and needs the item record to
// tell old numbers from new first. tests/journal/earlier_journal_test.cpp
// reads a journal of an earlier release to hold the numbers where they are.
enum Keyword : int {
  kTitle = 0, kAuthor, kReleased, kSpeed, kSongs, kCredits, kDelete, kMove, kReplace,
  kMkdir, kFixLoad, kInitPlay, kMusPlayer, kPlaySid, kClock, kSidModel, kFreePages,
  kFlags, kCopyright, kNoKeyword
};

struct KeywordInfo {
  const char* name;   // as written in a script (compared exactly on the condensed line)
  const char* label;  // what an error record of an item of the keyword says
  int valueLines;     // lines an item reads after its first line
};

// Every script keyword, in keyword-number order.
extern const KeywordInfo keywordTable[kNoKeyword];

// The keyword that the condensed line names; -1 when it names none.
int keywordOf(const char* condensed);

// The label of a record for a keyword number: "TITLE: ", "DELETE: ", ...;
// RELEASED reads "COPYRIGHT: " for a collection below release 5.1; SPEED,
// SONGS, COPYRIGHT and every number outside 0 to 18 (kNoKeyword, before the
// first keyword line, included) read "UNKNOWN: ".
const char* keywordLabel(int keyword, Release collectionRelease);

}  // namespace zoma

#endif  // ZOMA_SCRIPT_KEYWORDS_H_

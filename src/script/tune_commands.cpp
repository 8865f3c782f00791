/*
 * Carries out one tune header item. cmdTune resolves the path, has readValues take the item's
 * value lines from the script into a small table of texts, and loads the tune; applyChange then
 * picks the setter for the keyword, which edits the tune in memory. Only an accepted change is
 * saved, so a setter may store a field first and test it afterwards. The value lines are consumed
 * before the change is tried, which leaves the script at the next item even when the change is
 * refused.
 */
#include "script/tune_commands.h"

#include <cstring>

#include "fs/path/path_text.h"
#include "fs/path/zoma_path.h"
#include "script/script_run.h"
#include "script/tune_values.h"
#include "tune/sid_tune.h"

namespace zoma {
namespace {

constexpr int kValueTextLength = 32;
constexpr int kCreditLimit = 31;
using ValueTexts = char[4][kValueTextLength + 1];

// The valueTexts entry that the first value line of a keyword fills.
int firstValueText(int keyword) {
  // The three credits keep fixed rows, 0 to 2, so that a lone AUTHOR line lands where the second
  // line of CREDITS would.
  switch (keyword) {
    case kAuthor: return 1;
    case kReleased: return 2;
    default: return 0;
  }
}

bool isCreditKeyword(int keyword) {
  return keyword == kTitle || keyword == kAuthor || keyword == kReleased || keyword == kCredits;
}

// Reads the item's value lines into values, recording blank and long lines.
void readValues(ScriptRun& run, const char* tunePath, ValueTexts& values) {
  int keyword = run.currentKeyword;
  int count = keywordTable[keyword].valueLines;
  bool multiLine = keyword == kCredits || keyword == kFlags;
  TextFile& script = run.script;
  for (int i = 0; i < count; ++i) {
    // At the end of the script this leaves an empty line with number 0, which counts as blank
    // below.
    script.readLine();
    int lineNumber = script.getLineNumber();
    bool blank = script.isBlank();
    if (blank && !(multiLine && run.skipPrematureEndCheck))
      run.record(tunePath, "Premature end of update script?", lineNumber);
    // This only reports: a title of 40 bytes is still applied, cut to 32.
    if (isCreditKeyword(keyword) && script.getLineLength() > kCreditLimit)
      run.record(tunePath, "SID credit string too long.", lineNumber);
    // A blank line is taken as the empty text; any other keeps its first 32 bytes.
    char* value = values[firstValueText(keyword) + i];
    std::strncpy(value, blank ? "" : script.getLine(), kValueTextLength);
    // strncpy writes no NUL when the line has 32 bytes or more.
    value[kValueTextLength] = '\0';
  }
}

void setCredit(sidTune& tune, int index, const char* value) {
  // A value text holds at most 32 characters; the credit buffers take 80.
  std::size_t length = ::strnlen(value, kValueTextLength);
  std::memcpy(tune.creditStrings[index], value, length);
  // memcpy brought no NUL; this one also cuts off the tail of a longer earlier credit.
  tune.creditStrings[index][length] = '\0';
}

bool setMusPlayer(sidTune& tune, const char* value) {
  std::uint32_t number = readDecimal(value);
  // The number is unsigned, so "-1" reads as 4294967295 and is refused by the same test.
  if (number > 1) return false;
  tune.musPlayer = number == 1;
  return true;
}

bool setPlaySid(sidTune& tune, const char* value) {
  std::uint32_t number = readDecimal(value);
  // A tune whose compatibility is 2 keeps it, and no value given here can set 2.
  if (tune.compatibility == 2 || number > 1) return false;
  tune.compatibility = static_cast<std::int32_t>(number);
  return true;
}

// A word's position is the number stored in the tune, so the order of both lists is fixed. "NTSC"
// stores 2.
constexpr const char* kClockWords[] = {"UNKNOWN", "PAL", "NTSC", "ANY", "EITHER"};
constexpr const char* kModelWords[] = {"UNKNOWN", "6581", "8580", "ANY", "EITHER"};

// The value of a CLOCK or SIDMODEL word; "EITHER" means the same as "ANY".
bool readWord(const char* value, const char* const* words, std::uint8_t& field) {
  // The count must match the length of both word lists. The value is the line as written, not
  // condensed, so "PAL" with a space after it is refused.
  int index = wordIndex(value, words, 5);
  if (index < 0) return false;
  field = static_cast<std::uint8_t>(index == 4 ? 3 : index);
  return true;
}

bool readHexPair(const char* value, std::uint32_t& first, std::uint32_t& second) {
  char a[33], b[33];
  // Without a comma neither output is set, so callers must return before using them.
  if (!splitPair(value, a, b)) return false;
  first = readHex(a);
  second = readHex(b);
  return true;
}

bool setSongs(sidTune& tune, const char* value) {
  char a[33], b[33];
  if (!splitPair(value, a, b)) return false;
  tune.songs = static_cast<std::uint16_t>(readDecimal(a));
  tune.startSong = static_cast<std::uint16_t>(readDecimal(b));
  return true;
}

bool setInitPlay(sidTune& tune, const char* value) {
  std::uint32_t init, play;
  if (!readHexPair(value, init, play)) return false;
  tune.initAddress = static_cast<std::uint16_t>(init);
  tune.playAddress = static_cast<std::uint16_t>(play);
  // The check takes no arguments and is called on the tune, so the addresses are stored first.
  // With compatibility 2 the play address must also be 0.
  return tune.compatibility != 2 || (tune.checkRsidInitAddress() && tune.playAddress == 0);
}

bool setFreePages(sidTune& tune, const char* value) {
  std::uint32_t start, length;
  if (!readHexPair(value, start, length)) return false;
  // Each number is cut to one byte before the range check: "04,10" gives start page 4 and length
  // 16.
  tune.startPage = static_cast<std::uint8_t>(start);
  tune.pageLength = static_cast<std::uint8_t>(length);
  return tune.checkPageRange();
}

// FLAGS: MUSPLAYER, PLAYSID, CLOCK and SIDMODEL in turn; the first refusal stops.
bool setFlags(sidTune& tune, const ValueTexts& values) {
  // Fields set before a refusal stay changed in memory, but the false result keeps the tune from
  // being saved. The values "*", "1", "PAL", "*" touch only compatibility and clock.
  return (hasKeepMark(values[0]) || setMusPlayer(tune, values[0])) &&
         (hasKeepMark(values[1]) || setPlaySid(tune, values[1])) &&
         (hasKeepMark(values[2]) || readWord(values[2], kClockWords, tune.clock)) &&
         (hasKeepMark(values[3]) || readWord(values[3], kModelWords, tune.sidModel));
}

// Applies the change of keyword; false when it is refused.
bool applyChange(int keyword, sidTune& tune, const ValueTexts& values) {
  switch (keyword) {
    case kTitle: setCredit(tune, 0, values[0]); return true;
    case kAuthor: setCredit(tune, 1, values[1]); return true;
    case kReleased: setCredit(tune, 2, values[2]); return true;
    case kSpeed:
      if (tune.compatibility == 2) return false;
      tune.setSpeedBits(readHex(values[0]));
      return true;
    case kSongs: return setSongs(tune, values[0]);
    case kCredits:
      for (int k = 0; k < 3; ++k) {
        // The keep mark counts only here and in FLAGS; a TITLE item with the value "*" stores the
        // asterisk.
        if (!hasKeepMark(values[k])) setCredit(tune, k, values[k]);
      }
      return true;
    case kFixLoad: return tune.applyFixLoad();
    case kInitPlay: return setInitPlay(tune, values[0]);
    case kMusPlayer: return setMusPlayer(tune, values[0]);
    case kPlaySid: return setPlaySid(tune, values[0]);
    case kClock: return readWord(values[0], kClockWords, tune.clock);
    case kSidModel: return readWord(values[0], kModelWords, tune.sidModel);
    case kFreePages: return setFreePages(tune, values[0]);
    case kFlags: return setFlags(tune, values);
    default: return false;
  }
}

}  // namespace

void cmdTune(ScriptRun& run, const char* line, int lineNumber) {
  PathText tunePath;
  if (!getZOMApath(run.disk, tunePath, line)) {
    run.record(line, "File not found or permission denied.", lineNumber);
    // The value lines are still unread; unless the loop discards them, they would be taken for
    // items of their own.
    run.skipLines = keywordTable[run.currentKeyword].valueLines;
    return;
  }
  // Zeroed so that rows no value line fills are empty texts, as for FIXLOAD, which reads none.
  ValueTexts values = {};
  readValues(run, tunePath.text(), values);
  mySidTune tune(run.disk, tunePath.text(), run.collectionRelease);
  if (!tune.status) run.record(tunePath.text(), "Could not load sidtune file.", lineNumber);
  // One chain, so a refused change is recorded without a save, and the tune is counted only once
  // the save has succeeded.
  if (!applyChange(run.currentKeyword, tune, values))
    run.record(tunePath.text(), "Problem writing new sidtune info.", lineNumber);
  else if (!tune.saveToFile(tunePath.text(), true))
    run.record(tunePath.text(), "Could not save sidtune file.", lineNumber);
  else
    ++run.changes.tunesEdited;
}

}  // namespace zoma

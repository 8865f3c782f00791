/*
 * Turns a condensed script line into a keyword number and a number into its record label, both
 * through one table whose row index is the keyword number.
 */
#include "script/keywords.h"

#include <cstring>

namespace zoma {

const KeywordInfo keywordTable[kNoKeyword] = {
    {"TITLE", "TITLE: ", 1},          {"AUTHOR", "AUTHOR: ", 1},
    {"RELEASED", "RELEASED: ", 1},    {"SPEED", "UNKNOWN: ", 1},
    {"SONGS", "UNKNOWN: ", 1},        {"CREDITS", "CREDITS: ", 3},
    {"DELETE", "DELETE: ", 0},        {"MOVE", "MOVE: ", 1},
    {"REPLACE", "REPLACE: ", 1},      {"MKDIR", "MKDIR: ", 0},
    {"FIXLOAD", "FIXLOAD: ", 0},      {"INITPLAY", "INITPLAY: ", 1},
    {"MUSPLAYER", "MUSPLAYER: ", 1},  {"PLAYSID", "PLAYSID: ", 1},
    {"CLOCK", "CLOCK: ", 1},          {"SIDMODEL", "SIDMODEL: ", 1},
    {"FREEPAGES", "FREEPAGES: ", 1},  {"FLAGS", "FLAGS: ", 4},
    // Items of a COPYRIGHT section run as RELEASED items; none is labelled COPYRIGHT.
    {"COPYRIGHT", "UNKNOWN: ", 1},
};

int keywordOf(const char* condensed) {
  // The row found is the number returned, so the rows must keep the enum's order. Case counts:
  // "title" gives -1.
  for (int k = 0; k < kNoKeyword; ++k) {
    if (std::strcmp(condensed, keywordTable[k].name) == 0) return k;
  }
  return -1;
}

const char* keywordLabel(int keyword, Release collectionRelease) {
  // kNoKeyword is 19, one past the last row, so it must not reach the table lookup below.
  if (keyword < 0 || keyword >= kNoKeyword) return "UNKNOWN: ";
  if (keyword == kReleased && compareRelease(collectionRelease, kReleasedSince) == -1) return "COPYRIGHT: ";
  return keywordTable[keyword].label;
}

}  // namespace zoma

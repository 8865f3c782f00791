#include "script/error_log.h"

#include <iterator>

#include "driver/release.h"

namespace zoma {

std::FILE* errorFile = nullptr;
int errorCount = 0;

namespace {

constexpr const char* kLabels[] = {
    "TITLE: ",   "AUTHOR: ",   "RELEASED: ", "UNKNOWN: ",   "UNKNOWN: ", "CREDITS: ",
    "DELETE: ",  "MOVE: ",     "REPLACE: ",  "MKDIR: ",     "FIXLOAD: ", "INITPLAY: ",
    "MUSPLAYER: ", "PLAYSID: ", "CLOCK: ",   "SIDMODEL: ",  "FREEPAGES: ", "FLAGS: ",
};
constexpr int kReleasedKeyword = 2;
constexpr Release kReleasedLabelSince = 51;

}  // namespace

const char* keywordLabel(int keywordNumber) {
  if (keywordNumber < 0 || keywordNumber >= static_cast<int>(std::size(kLabels))) return "UNKNOWN: ";
  if (keywordNumber == kReleasedKeyword && compareRelease(collectionRelease, kReleasedLabelSince) == -1)
    return "COPYRIGHT: ";
  return kLabels[keywordNumber];
}

void logError(std::FILE* errorFile, const char* text, const char* message, int lineNumber,
              int keywordNumber, int& errorCount) {
  if (errorFile != nullptr) {
    std::fprintf(errorFile, "Line %d, %s%s\n", lineNumber, keywordLabel(keywordNumber), message);
    std::fflush(errorFile);
    std::fprintf(errorFile, "    %s\n", text);
    std::fflush(errorFile);
  }
  ++errorCount;
}

}  // namespace zoma

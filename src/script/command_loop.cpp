#include "script/command_loop.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "driver/release.h"
#include "script/error_log.h"
#include "script/file_commands.h"
#include "script/text_file.h"
#include "script/tune_commands.h"

namespace zoma {

const char* const keywordTable[kNoKeyword] = {
    "TITLE",  "AUTHOR",  "RELEASED", "SPEED",   "SONGS",   "CREDITS",  "DELETE",
    "MOVE",   "REPLACE", "MKDIR",    "FIXLOAD", "INITPLAY", "MUSPLAYER", "PLAYSID",
    "CLOCK",  "SIDMODEL", "FREEPAGES", "FLAGS", "COPYRIGHT",
};

int currentKeyword = kNoKeyword;
int skipLines = 0;
bool skipPrematureEndCheck = false;

namespace {

constexpr Release kCopyrightIgnoredSince = 51;

// The percentage display: rewritten only when the percentage changes.
class Progress {
 public:
  explicit Progress(int scriptLineCount)
      : step_(static_cast<float>(scriptLineCount + 1) / 100.0f), threshold_(step_) {
    std::printf("Working : %3d%%", 0);
    std::fflush(stdout);
  }

  void update(int lineNumber) {
    while (static_cast<float>(lineNumber) >= threshold_) {
      if (percent_ <= 99) ++percent_;
      // Past 100% the threshold no longer matters; stop before float steps stall.
      threshold_ = percent_ >= 100 ? std::numeric_limits<float>::infinity() : threshold_ + step_;
    }
    if (percent_ != shown_) show(percent_);
  }

  void finish() {
    show(100);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }

 private:
  void show(int percent) {
    shown_ = percent;
    std::printf("\b\b\b\b%3d%%", percent);
    std::fflush(stdout);
  }

  float step_;
  float threshold_;
  int percent_ = 0;
  int shown_ = 0;
};

// Moves past blank and comment lines. False when the script is exhausted.
bool skipToEntry() {
  for (;;) {
    while (!updateScript.isEOF() && updateScript.isBlank()) updateScript.readLine();
    if (!updateScript.isComment()) break;
    updateScript.readLine();
  }
  return !updateScript.isBlank();
}

int keywordOf(const char* condensed) {
  for (int k = 0; k < kNoKeyword; ++k) {
    if (std::strcmp(condensed, keywordTable[k]) == 0) return k;
  }
  return -1;
}

void dispatch(const char* line, int lineNumber) {
  switch (currentKeyword) {
    case kDelete: cmdDelete(line, lineNumber); break;
    case kMove:
    case kReplace: cmdMove(line, lineNumber); break;
    case kMkdir: cmdMkdir(line, lineNumber); break;
    case kNoKeyword:
      logError(errorFile, line, "Keyword/parameter mismatch?", lineNumber, currentKeyword, errorCount);
      break;
    default: cmdTune(line, lineNumber); break;
  }
}

}  // namespace

void runScript(int scriptLineCount) {
  Progress progress(scriptLineCount);
  skipLines = 0;
  errorCount = 0;
  while (!updateScript.isEOF()) {
    updateScript.readLine();
    progress.update(updateScript.getLineNumber());
    if (!skipToEntry()) break;
    int keyword = keywordOf(updateScript.getCondensed());
    if (keyword >= 0) {
      currentKeyword = keyword;
      continue;
    }
    int lineNumber = updateScript.getLineNumber();
    if (currentKeyword == kCopyright) {
      if (compareRelease(collectionRelease, kCopyrightIgnoredSince) >= 0) continue;
      currentKeyword = kReleased;
    }
    dispatch(updateScript.getLine(), lineNumber);
    for (; skipLines > 0; --skipLines) updateScript.readLine();
  }
  progress.finish();
}

}  // namespace zoma

#include "script/command_loop.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "script/file_commands.h"
#include "script/script_run.h"
#include "script/tune_commands.h"

namespace zoma {

namespace {

// The percentage display: rewritten only when the percentage grows past what
// it showed. The display is the run's, kept in run: a loop that runs items
// again (a group set back) shows nothing until it passes what was shown.
class Progress {
 public:
  Progress(int scriptLineCount, ScriptRun& run)
      : step_(static_cast<float>(scriptLineCount + 1) / 100.0f), threshold_(step_), run_(run) {
    if (run_.progressShown >= 0 || run_.progressEnded) return;
    run_.progressShown = 0;
    std::printf("Working : %3d%%", 0);
    std::fflush(stdout);
  }

  void update(int lineNumber) {
    while (static_cast<float>(lineNumber) >= threshold_) {
      if (percent_ <= 99) ++percent_;
      // Past 100% the threshold no longer matters; stop before float steps stall.
      threshold_ = percent_ >= 100 ? std::numeric_limits<float>::infinity() : threshold_ + step_;
    }
    if (percent_ > run_.progressShown && !run_.progressEnded) show(percent_);
  }

  void finish() {
    if (run_.progressEnded) return;
    run_.progressEnded = true;
    show(100);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }

 private:
  void show(int percent) {
    run_.progressShown = percent;
    std::printf("\b\b\b\b%3d%%", percent);
    std::fflush(stdout);
  }

  float step_;
  float threshold_;
  int percent_ = 0;
  ScriptRun& run_;
};

// Moves past blank and comment lines. False when the script is exhausted.
bool skipToEntry(TextFile& script) {
  for (;;) {
    while (!script.isEOF() && script.isBlank()) script.readLine();
    if (!script.isComment()) break;
    script.readLine();
  }
  return !script.isBlank();
}

void dispatch(ScriptRun& run, const char* line, int lineNumber) {
  switch (run.currentKeyword) {
    case kDelete: cmdDelete(run, line, lineNumber); break;
    case kMove:
    case kReplace: cmdMove(run, line, lineNumber); break;
    case kMkdir: cmdMkdir(run, line, lineNumber); break;
    case kNoKeyword: run.record(line, "Keyword/parameter mismatch?", lineNumber); break;
    default: cmdTune(run, line, lineNumber); break;
  }
}

}  // namespace

bool runScript(ScriptRun& run, int scriptLineCount) {
  Progress progress(scriptLineCount, run);
  TextFile& script = run.script;
  run.skipLines = 0;
  while (!script.isEOF()) {
    script.readLine();
    progress.update(script.getLineNumber());
    if (!skipToEntry(script)) break;
    int keyword = keywordOf(script.getCondensed());
    if (keyword >= 0) {
      run.currentKeyword = keyword;
      continue;
    }
    int lineNumber = script.getLineNumber();
    if (run.currentKeyword == kCopyright) {
      if (compareRelease(run.collectionRelease, kReleasedSince) >= 0) continue;
      run.currentKeyword = kReleased;
    }
    ItemStart start = run.observer != nullptr ? run.observer->itemStarts(lineNumber, run.currentKeyword, run.errors)
                                              : ItemStart::kRun;
    if (start == ItemStart::kStop) return false;
    if (start == ItemStart::kSetBack) continue;
    dispatch(run, script.getLine(), lineNumber);
    for (; run.skipLines > 0; --run.skipLines) script.readLine();
  }
  progress.finish();
  return true;
}

}  // namespace zoma

#include "script/tune_commands.h"

#include "script/command_loop.h"
#include "script/text_file.h"

namespace zoma {

int valueLineCount(int keyword) {
  switch (keyword) {
    case kCredits: return 3;
    case kFlags: return 4;
    case kFixLoad: return 0;
    default: return 1;
  }
}

void cmdTune(const char*, int) {
  for (int i = valueLineCount(currentKeyword); i > 0; --i) updateScript.readLine();
}

}  // namespace zoma

#ifndef ZOMA_SCRIPT_SCRIPT_LINE_H_
#define ZOMA_SCRIPT_SCRIPT_LINE_H_

#include <cstring>

#include "script/text_file.h"

namespace zoma {

// A copy of one script line (at most the reader's 2048-byte window), kept while
// the handler reads the item's further lines.
struct ScriptLine {
  explicit ScriptLine(const char* line) {
    std::strncpy(text, line, TextFile::kWindow);
    text[TextFile::kWindow] = '\0';
  }
  char text[TextFile::kWindow + 1];
};

}  // namespace zoma

#endif  // ZOMA_SCRIPT_SCRIPT_LINE_H_

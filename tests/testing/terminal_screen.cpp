/*
 * Replays a program's output on a growing list of lines with a cursor, so tests can compare the
 * final screen.
 */
#include "testing/terminal_screen.h"

#include <cstddef>

namespace zoma::testing {

std::vector<std::string> screenOf(const std::string& bytes) {
  std::vector<std::string> lines(1);
  std::size_t row = 0, column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      if (++row == lines.size()) lines.emplace_back();
    } else if (c == '\b') {
      if (column > 0) --column;
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
      std::string& line = lines[row];
      // After a bare LF the cursor can stand beyond the line's end; the gap becomes spaces, as in
      // "one\ntwo" giving "   two".
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace zoma::testing

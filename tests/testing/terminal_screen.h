#ifndef ZOMA_TESTING_TERMINAL_SCREEN_H_
#define ZOMA_TESTING_TERMINAL_SCREEN_H_

#include <string>
#include <vector>

namespace zoma::testing {

// The screen a terminal shows after the bytes a program wrote to it, one text a
// line, for tests that run the tool on a pseudo-terminal. Only what the tool
// writes is followed: a printable byte is written at the cursor (over what
// stands there), CR goes to the start of the line, LF to the next line in the
// same column (the terminal itself writes CR LF for the tool's LF), backspace
// one column left; other control bytes are passed over.
std::vector<std::string> screenOf(const std::string& bytes);

// The lines, each ended by LF: a screen to print in a failure message.
std::string joined(const std::vector<std::string>& lines);

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_TERMINAL_SCREEN_H_

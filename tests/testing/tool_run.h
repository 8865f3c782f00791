#ifndef ZOMA_TESTING_TOOL_RUN_H_
#define ZOMA_TESTING_TOOL_RUN_H_

#include <functional>
#include <string>
#include <vector>

namespace zoma::testing {

// What one run of the real zoma-update printed and how it ended.
struct ToolResult {
  std::string out;   // standard output, byte for byte
  std::string err;   // standard error, byte for byte
  int status = -1;   // exit status, or -1 when it did not exit normally
  int signal = 0;    // the signal that ended it; 0 when it exited
  bool timedOut = false;
};

struct ToolRunOptions {
  std::string binary;                      // program to start; toolBinary() when empty
  std::string argv0;                       // start name; the program's path when empty
  std::vector<std::string> arguments;      // after the start name
  std::function<void()> inChild;           // runs in the child just before exec
  int timeoutSeconds = 120;
};

// Runs the zoma-update binary with workDir as working directory and input on its
// standard input (closed afterwards), capturing both output streams separately.
ToolResult runTool(const std::string& workDir, const std::string& input,
                   const ToolRunOptions& options = {});

// Options that run the tool with a limit of bytes on the size of any file it
// writes (a full disk that a root process cannot escape), writes beyond it
// failing with EFBIG rather than a signal.
ToolRunOptions withFileSizeLimit(unsigned long bytes);

// In a child process: makes in, out and err its standard streams, enters
// workDir and starts the tool as options say. Never returns (status 126 when
// workDir cannot be entered, 127 when the tool cannot be started).
[[noreturn]] void execTool(const std::string& workDir, int in, int out, int err, const ToolRunOptions& options);

// Seconds on the monotonic clock, for deadlines.
double monotonicSeconds();

// The binary under test.
std::string toolBinary();

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_TOOL_RUN_H_

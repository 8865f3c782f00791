#ifndef ZOMA_TESTING_BACKGROUND_RUN_H_
#define ZOMA_TESTING_BACKGROUND_RUN_H_

#include <sys/types.h>

#include <string>

#include "testing/tool_run.h"

namespace zoma::testing {

// The real zoma-update started in the background, for tests of two runs at
// once. Its standard input is a pipe that stays open until closeInput() or
// finish(), so that the run waits at a prompt for as long as the test likes;
// both output streams are collected while the test waits for a text. The run
// is killed (SIGKILL) and reaped when the object goes away still running.
class BackgroundRun {
 public:
  // Starts the binary (options.binary, options.arguments; options.inChild runs
  // in the child before exec) in workDir with input already on its standard
  // input. ok() is false when it could not be started.
  BackgroundRun(const std::string& workDir, const std::string& input, const ToolRunOptions& options = {});
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  bool ok() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Collects output until standard output holds text; false when the run
  // closed its output first, or after timeoutSeconds (a guard against a hang).
  bool waitForOutput(const std::string& text, int timeoutSeconds = 120);
  // Writes more answers to its standard input.
  void send(const std::string& input);
  // Closes its standard input, collects everything it prints and reaps it.
  ToolResult finish(int timeoutSeconds = 120);
  // Kills it with SIGKILL and reaps it; what it printed until then.
  ToolResult kill();

  // Standard output and standard error collected so far.
  const std::string& out() const { return result_.out; }
  const std::string& err() const { return result_.err; }

 private:
  // Reads what is waiting on either stream, waiting at most untilSeconds on the
  // monotonic clock; false once both streams are closed.
  bool collect(double untilSeconds);
  void closeInput();
  void reap(bool killFirst);

  pid_t pid_ = -1;
  bool running_ = false;  // started and not reaped yet
  int in_ = -1, out_ = -1, err_ = -1;
  ToolResult result_;
};

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_BACKGROUND_RUN_H_

#include "testing/tool_run.h"

#include <sys/resource.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zoma::testing {

void execTool(const std::string& workDir, int in, int out, int err, const ToolRunOptions& options) {
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  if (::chdir(workDir.c_str()) != 0) ::_exit(126);
  // The tool starts as from a terminal, where these signals end it: a test
  // runner started in the background by a shell without job control ignores
  // SIGINT and SIGQUIT, and the tool keeps a signal it was started to ignore.
  // inChild may ignore them again.
  for (int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) ::signal(number, SIG_DFL);
  if (options.inChild) options.inChild();
  std::string binary = options.binary.empty() ? toolBinary() : options.binary;
  std::string name = options.argv0.empty() ? binary : options.argv0;
  std::vector<std::string> arguments = options.arguments;
  std::vector<char*> argv = {name.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::execv(binary.c_str(), argv.data());
  ::_exit(127);
}

double monotonicSeconds() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

namespace {

// Reads both pipes until they close or the deadline passes.
bool drain(int outFd, int errFd, ToolResult& result, double deadline) {
  std::vector<pollfd> fds = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[] = {&result.out, &result.err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    int left = static_cast<int>((deadline - monotonicSeconds()) * 1000);
    if (left <= 0) return false;
    if (::poll(fds.data(), fds.size(), left) < 0 && errno != EINTR) return false;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

}  // namespace

std::string toolBinary() { return ZOMA_UPDATE_BINARY; }

ToolResult runTool(const std::string& workDir, const std::string& input,
                   const ToolRunOptions& options) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    return {};
  pid_t child = ::fork();
  if (child == 0) execTool(workDir, in[0], out[1], err[1], options);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The answers are short; a child that stops reading early must not stall us.
  ::signal(SIGPIPE, SIG_IGN);
  [[maybe_unused]] ssize_t ignored = ::write(in[1], input.data(), input.size());
  ::close(in[1]);
  ToolResult result;
  result.timedOut = !drain(out[0], err[0], result, monotonicSeconds() + options.timeoutSeconds);
  if (result.timedOut) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  ::close(out[0]);
  ::close(err[0]);
  return result;
}

ToolRunOptions withFileSizeLimit(unsigned long bytes) {
  ToolRunOptions options;
  options.inChild = [bytes] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  };
  return options;
}

}  // namespace zoma::testing

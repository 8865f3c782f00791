/*
 * Runs the tool as a child process with its standard streams on pipes and gathers what it prints
 * while a test goes on. The constructor forks and sends the first input. Output is read in
 * collect() alone, and the waiting calls loop over it until a text, the end of both streams or a
 * deadline. A descriptor of -1 marks an end that is closed.
 */
#include "testing/background_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zoma::testing {
BackgroundRun::BackgroundRun(const std::string& workDir, const std::string& input, const ToolRunOptions& options) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the child from holding the write end of its own input, which would hide
  // the end of file from it.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) execTool(workDir, in[0], out[1], err[1], options);
  running_ = pid_ > 0;
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  // A run that ended early must not end the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  send(input);
}

BackgroundRun::~BackgroundRun() {
  reap(true);
  closeInput();
  for (int fd : {out_, err_})
    if (fd >= 0) ::close(fd);
}

bool BackgroundRun::collect(double untilSeconds) {
  std::vector<pollfd> fds = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (out_ < 0 && err_ < 0) return false;
  // A deadline already past gives a wait of 0, which still picks up output that is ready.
  int left = static_cast<int>((untilSeconds - monotonicSeconds()) * 1000);
  if (::poll(fds.data(), fds.size(), left > 0 ? left : 0) < 0 && errno != EINTR) return false;
  std::string* sinks[] = {&result_.out, &result_.err};
  int* ends[] = {&out_, &err_};
  char buffer[65536];
  for (size_t i = 0; i < fds.size(); ++i) {
    // poll() skips negative descriptors, so a closed stream keeps its place and the indexes still
    // fit sinks and ends.
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      sinks[i]->append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      ::close(*ends[i]);
      *ends[i] = -1;
    }
  }
  return out_ >= 0 || err_ >= 0;
}

bool BackgroundRun::waitForOutput(const std::string& text, int timeoutSeconds) {
  double deadline = monotonicSeconds() + timeoutSeconds;
  while (result_.out.find(text) == std::string::npos) {
    if (monotonicSeconds() >= deadline || !collect(deadline)) return result_.out.find(text) != std::string::npos;
  }
  return true;
}

void BackgroundRun::send(const std::string& input) {
  if (in_ < 0 || input.empty()) return;
  [[maybe_unused]] ssize_t ignored = ::write(in_, input.data(), input.size());
}

void BackgroundRun::closeInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

ToolResult BackgroundRun::finish(int timeoutSeconds) {
  closeInput();
  double deadline = monotonicSeconds() + timeoutSeconds;
  while (monotonicSeconds() < deadline && collect(deadline)) {
  }
  // A stream still open means the deadline came first; without the kill, waitpid() could block for
  // as long as the run lives.
  result_.timedOut = out_ >= 0 || err_ >= 0;
  reap(result_.timedOut);
  return result_;
}

ToolResult BackgroundRun::kill() {
  reap(true);
  // The pipes' write ends died with the run: what it wrote is all there.
  while (collect(monotonicSeconds() + 10)) {
  }
  return result_;
}

void BackgroundRun::reap(bool killFirst) {
  // Once reaped, the pid may belong to another process, so it must not be signalled or waited for
  // again.
  if (!running_) return;
  if (killFirst) ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  running_ = false;
}

}  // namespace zoma::testing

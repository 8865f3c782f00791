/*
 * Runs the driver in a forked child and collects its streams through memory files that parent and
 * child share. The parent fills and rewinds the input before the fork, waits for the child to end,
 * and only then reads the two outputs.
 */
#include "testing/driver_run.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zoma::testing {
namespace {

// A file in memory: the captured streams never touch the file system under
// test (TMPDIR may point at a mounted image).
int memoryFile(const char* name) { return ::memfd_create(name, MFD_CLOEXEC); }

// The child's writes moved the file offset it shares with the parent, so reading starts with a
// rewind. An interrupted read is retried; end of file or another error ends the loop with what was
// gathered.
std::string readAll(int fd) {
  std::string bytes;
  char buffer[65536];
  ::lseek(fd, 0, SEEK_SET);
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) bytes.append(buffer, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR) break;
  }
  return bytes;
}

[[noreturn]] void runInChild(const std::string& workDir, int in, int out, int err, const RunEnvironment& environment,
                             const std::vector<std::string>& arguments) {
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(workDir.c_str()) != 0) ::_exit(126);
  std::vector<std::string> words = {"zoma-update"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // These pointers refer into words, which must not change or go away while the driver runs.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int status = runUpdate(static_cast<int>(words.size()), argv.data(), environment);
  // _exit does not flush stdio, so output still buffered would be missing from the captured text.
  std::fflush(nullptr);
  // Not exit(): the test framework's handlers belong to the parent.
  ::_exit(status);
}

}  // namespace

ToolResult runDriver(const std::string& workDir, const std::string& input, const RunEnvironment& environment,
                     const std::vector<std::string>& arguments) {
  ToolResult result;
  int in = memoryFile("stdin"), out = memoryFile("stdout"), err = memoryFile("stderr");
  if (in < 0 || out < 0 || err < 0 ||
      ::write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
      ::lseek(in, 0, SEEK_SET) != 0) {
    result.err = "could not make the child's streams";
  } else {
    // Nothing buffered in this process may be written twice.
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) runInChild(workDir, in, out, err, environment, arguments);
    int waited = 0;
    // A signal may interrupt the wait, which is then repeated. After a failed fork the loop is
    // skipped and status becomes -1, as for a child killed by a signal.
    while (child > 0 && ::waitpid(child, &waited, 0) < 0 && errno == EINTR) {
    }
    result.status = child > 0 && WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
    result.out = readAll(out);
    result.err = readAll(err);
  }
  for (int fd : {in, out, err})
    if (fd >= 0) ::close(fd);
  return result;
}

}  // namespace zoma::testing

// Runs one command and measures it:
//   zoma-bench-launch ANSWERS DIR COMMAND [ARGS...]
// The command runs in DIR with ANSWERS ("\n" read as a line end) on its standard
// input and its standard output discarded. Prints one line: wall, user and
// system seconds, peak resident memory in KiB and the exit status.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string unescape(const char* text) {
  std::string out;
  for (; *text != '\0'; ++text) {
    if (text[0] == '\\' && text[1] == 'n') {
      out += '\n';
      ++text;
    } else {
      out += *text;
    }
  }
  return out;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ANSWERS DIR COMMAND [ARGS...]\n", argv[0]);
    return 2;
  }
  std::string answers = unescape(argv[1]);
  int input[2];
  if (::pipe(input) != 0) return 1;
  timespec start, end;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = ::fork();
  if (child == 0) {
    int nothing = ::open("/dev/null", O_WRONLY);
    if (::chdir(argv[2]) != 0 || nothing < 0) _exit(127);
    ::dup2(input[0], 0);
    ::dup2(nothing, 1);
    ::close(input[0]);
    ::close(input[1]);
    ::execv(argv[3], argv + 3);
    _exit(127);
  }
  ::close(input[0]);
  // The answers fit the pipe's buffer; the child reads them when it asks.
  if (::write(input[1], answers.data(), answers.size()) < 0) return 1;
  ::close(input[1]);
  int status = 0;
  rusage usage;
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return 1;
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  double wall = static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  std::printf("%.4f %.4f %.4f %ld %d\n", wall, seconds(usage.ru_utime), seconds(usage.ru_stime),
              usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}

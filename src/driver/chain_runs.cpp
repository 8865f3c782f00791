#include "driver/chain_runs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "archive/entry_name.h"
#include "archive/update_archive.h"
#include "driver/dialogue.h"

namespace zoma {
namespace {

// The signals a user ends a run with; the chain passes them on.
constexpr int kPassedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t kPassedCount = sizeof kPassedSignals / sizeof kPassedSignals[0];

volatile sig_atomic_t runningPid = 0;  // the run the chain waits for, or 0

void passOn(int signal) {
  if (runningPid > 0) ::kill(static_cast<pid_t>(runningPid), signal);
}

// The signal handling of the chain's process while one run goes on: the
// signals are passed on to the run, which ends as it ends on them, and the
// chain's own handling is put back once the run has ended. A signal the chain
// was started to ignore (nohup) stays ignored by both.
class PassedSignals {
 public:
  PassedSignals(const PassedSignals&) = delete;
  PassedSignals& operator=(const PassedSignals&) = delete;
  PassedSignals() {
    sigemptyset(&blocked_);
    for (int signal : kPassedSignals) sigaddset(&blocked_, signal);
  }
  ~PassedSignals() {
    runningPid = 0;
    for (std::size_t i = 0; i < kPassedCount; ++i)
      if (installed_[i]) ::sigaction(kPassedSignals[i], &saved_[i], nullptr);
  }

  // Forks the run's process: 0 in it, its pid (or -1) in the chain's. The
  // signals are held from before the fork until the handlers are in place, so
  // none that comes meanwhile ends the chain; the run starts with the chain's
  // own handling of them.
  pid_t fork() {
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &blocked_, &before);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid > 0) {
      runningPid = pid;
      struct sigaction pass = {};
      pass.sa_handler = passOn;
      sigemptyset(&pass.sa_mask);
      for (std::size_t i = 0; i < kPassedCount; ++i) {
        if (::sigaction(kPassedSignals[i], nullptr, &saved_[i]) != 0 || saved_[i].sa_handler == SIG_IGN) continue;
        installed_[i] = ::sigaction(kPassedSignals[i], &pass, nullptr) == 0;
      }
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return pid;
  }

 private:
  sigset_t blocked_;
  struct sigaction saved_[kPassedCount] = {};
  bool installed_[kPassedCount] = {};
};

// How a run of the chain ended.
struct RunEnd {
  int status = 255;  // the exit status, or 128 and the signal
  int signal = 0;    // the signal that ended it, or 0
  bool unpacked = false;
  bool inputEnded = false;  // a prompt met the end of input
  bool applied() const { return status == 0 && signal == 0 && unpacked; }
};

RunEnd waitForRun(pid_t pid, int reportRead) {
  RunEnd end;
  int waited = 0;
  while (::waitpid(pid, &waited, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(waited)) end.status = WEXITSTATUS(waited);
  if (WIFSIGNALED(waited)) {
    end.signal = WTERMSIG(waited);
    end.status = 128 + end.signal;
  }
  // The run's end closed the pipe: everything it told is there.
  char told[16];
  for (ssize_t got; (got = ::read(reportRead, told, sizeof told)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      end.unpacked = end.unpacked || told[i] == kUnpacked;
      end.inputEnded = end.inputEnded || told[i] == kInputEnded;
    }
  }
  return end;
}

std::string quoted(const std::string& name) { return "``" + shownName(name) + "''"; }

std::string names(const std::vector<UpdateArchive>& archives, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += (text.empty() ? "" : ", ") + quoted(archives[i].path);
  return text.empty() ? std::string("none") : text;
}

std::string reasonOf(const RunEnd& end) {
  if (end.signal != 0) return "its run was ended by signal " + std::to_string(end.signal);
  if (end.status == 0) return end.inputEnded ? "the input ended at a prompt" : "a prompt was declined";
  if (end.unpacked) return "its update ended with status " + std::to_string(end.status);
  if (end.inputEnded) return "the input ended at a prompt (status " + std::to_string(end.status) + ")";
  return "its run stopped before the archive was unpacked (status " + std::to_string(end.status) + ")";
}

// Says where the chain stopped and which archives were applied (previewed,
// in a preview), and stops the chain with the status of the run that
// stopped it.
Outcome stopChain(const std::vector<UpdateArchive>& archives, std::size_t at, const RunEnd& end,
                  const std::string& reason, bool preview) {
  if (archives.size() == 1) return Outcome::stop(end.status);
  const std::string done = preview ? "previewed" : "applied";
  lineEnd(stderr);
  sayLine(stderr, ("The chain of update archives stopped at " + quoted(archives[at].path) + ": " + reason + ".").c_str());
  sayLine(stderr, (std::string(preview ? "Previewed: " : "Applied: ") + names(archives, 0, at) + ".").c_str());
  sayLine(stderr, ("Not " + done + ": " + names(archives, end.unpacked ? at + 1 : at, archives.size()) + ".").c_str());
  return Outcome::stop(end.status);
}

// Where a run stands once started.
enum class Started {
  kInRun,   // this is the run's own process
  kEnded,   // the chain's process: the run has ended, as end says
  kFailed,  // it could not be started (said so)
};

// Starts the run of archive number at, in a process of its own; in the
// chain's, waits for it to end.
Started startRun(const std::vector<UpdateArchive>& archives, std::size_t at, ArchiveRun& run, RunEnd& end) {
  run.archive = &archives[at];
  run.number = at + 1;
  int report[2];
  pid_t pid = -1;
  if (::pipe2(report, O_CLOEXEC) == 0) {
    PassedSignals signals;
    pid = signals.fork();
    if (pid == 0) {
      ::close(report[0]);
      run.reportFd = report[1];
      return Started::kInRun;
    }
    ::close(report[1]);
    if (pid > 0) end = waitForRun(pid, report[0]);
    ::close(report[0]);
  }
  if (pid > 0) return Started::kEnded;
  sayLine(stderr, ("Error: Could not start the run of " + quoted(archives[at].path) + ".").c_str());
  return Started::kFailed;
}

Outcome runEach(const std::vector<UpdateArchive>& archives, Disk& disk, ArchiveRun& run, bool lastInThisProcess) {
  for (std::size_t i = 0; i < archives.size(); ++i) {
    std::string why;
    if (i > 0 && !checkUpdateDirectory(disk, run.updateDir, archives[i], why)) {
      sayLine(stderr, ("Error: Cannot apply " + quoted(archives[i].path) + ": " + why + ".").c_str());
      return stopChain(archives, i, RunEnd(), "it was refused", run.preview);
    }
    if (i + 1 == archives.size() && lastInThisProcess) {
      run.archive = &archives[i];
      run.number = i + 1;
      return Outcome::goOn();
    }
    RunEnd end;
    Started started = startRun(archives, i, run, end);
    if (started == Started::kInRun) return Outcome::goOn();
    if (started == Started::kFailed) return stopChain(archives, i, end, "its run could not be started", run.preview);
    if (!end.applied()) return stopChain(archives, i, end, reasonOf(end), run.preview);
    run.madeUpdateDir = false;
  }
  if (archives.size() > 1) {
    lineEnd(stdout);
    sayLine(stdout, ("All " + std::to_string(archives.size()) + " update archives were " +
                     (run.preview ? "previewed: " : "applied: ") +
                     names(archives, 0, archives.size()) + ".")
                        .c_str());
  }
  return Outcome::stop(kExitSuccess);
}

}  // namespace

Outcome runChain(const std::vector<UpdateArchive>& archives, Disk& disk, ArchiveRun& run, bool lastInThisProcess) {
  run.chain = &archives;
  run.count = archives.size();
  bool made = run.madeUpdateDir;
  Outcome outcome = runEach(archives, disk, run, lastInThisProcess);
  if (!outcome.stops()) return outcome;  // in the process of a run
  // Only an empty directory is removed: whatever a run left in it stays.
  if (made) ::rmdir(run.updateDir.c_str());
  return outcome;
}

}  // namespace zoma

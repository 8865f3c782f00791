/*
 * Checks the last words of a process ended by a signal. Since such a signal would also end the
 * test program, each case arms the notice and raises the signal in a forked child. The parent
 * collects the child's standard error through a pipe and then asks how it ended.
 */
#include "run/interrupt_notice.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace zoma {
namespace {

struct Ended {
  int signal = 0;  // the signal that ended the child; 0 when it exited
  std::string err;
};

// Runs body in a child process whose standard error is collected.
Ended inChild(const std::function<void()>& body) {
  int err[2];
  if (::pipe(err) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(err[1], 2);
    ::close(err[0]);
    ::close(err[1]);
    // Runs in the child only. Should it return, _exit ends the child without running the exit
    // handlers or flushing the buffers it inherited from the test program.
    body();
    ::_exit(0);
  }
  ::close(err[1]);
  Ended ended;
  char buffer[512];
  // Reads until the end of the pipe, which comes only once no write end is open; that is why the
  // parent closes its own first. Waiting before reading could block for good if the child filled
  // the pipe.
  for (ssize_t got; (got = ::read(err[0], buffer, sizeof buffer)) > 0;)
    ended.err.append(buffer, static_cast<std::size_t>(got));
  ::close(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return ended;
}

TEST(InterruptNoticeTest, EachSignalSaysItsLineAndEndsTheProcessAsItWould) {
  const struct {
    const char* name;
    Interruption what;
    int signal;
    const char* line;
  } cases[] = {
      {"update, Ctrl-C", Interruption::kUpdate, SIGINT,
       "\nThe update was interrupted: run zoma-update again to finish it, or zoma-update --undo to take it back.\n"},
      {"update without journal, SIGTERM", Interruption::kUpdateWithoutJournal, SIGTERM,
       "\nThe update was interrupted; it ran without its journal, so it can be neither finished nor undone.\n"},
      {"undo, SIGHUP", Interruption::kUndo, SIGHUP,
       "\nThe undo was interrupted: run zoma-update --undo again to finish it.\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(std::string(interruptionText(k.what)), k.line);
    Ended ended = inChild([&] {
      armInterruptNotice(k.what);
      ::raise(k.signal);
    });
    // The notice must not turn the signal into a normal exit: a parent such as a shell still sees
    // the process ended by that signal.
    EXPECT_EQ(ended.signal, k.signal);
    EXPECT_EQ(ended.err, k.line);
  }
}

TEST(InterruptNoticeTest, DisarmedOrIgnoredNothingIsSaid) {
  Ended disarmed = inChild([] {
    armInterruptNotice(Interruption::kUpdate);
    // Disarming brings back the default action, so SIGINT still ends the child, but silently.
    disarmInterruptNotice();
    ::raise(SIGINT);
  });
  EXPECT_EQ(disarmed.signal, SIGINT);
  EXPECT_EQ(disarmed.err, "");
  // A signal the process was started to ignore (nohup) stays ignored.
  Ended ignored = inChild([] {
    ::signal(SIGHUP, SIG_IGN);
    // Arming has to leave an ignored signal alone. The raise then returns and the child exits
    // normally, which gives signal 0.
    armInterruptNotice(Interruption::kUpdate);
    ::raise(SIGHUP);
  });
  EXPECT_EQ(ignored.signal, 0);
  EXPECT_EQ(ignored.err, "");
}

}  // namespace
}  // namespace zoma

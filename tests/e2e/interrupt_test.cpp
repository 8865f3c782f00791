// A run ended by Ctrl-C, SIGTERM or SIGHUP while the collection may be
// changing says, on a line of its own, that the update was interrupted and
// how to go on, and ends as the signal ends a process; before its journal
// starts it ends silently, as it always did.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "testing/background_run.h"
#include "testing/collection.h"
#include "testing/expected_text.h"

namespace zoma::testing {
namespace {

struct Ended {
  int signal = 0;  // the signal that ended the run; 0 when it exited
  std::string out;
  std::string err;
};

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

// True once the process waits in the opening of a named pipe for a reader.
bool waitsForAReader(pid_t pid) {
  std::string wchan = readFile("/proc/" + std::to_string(pid) + "/wchan");
  return wchan == "wait_for_partner";
}

// Starts the tool in c's update directory with answers, waits until it opens
// its error file, sends signal and reaps it. The error file is a named pipe,
// whose opening waits for a reader: the run stops there, just after its
// journal started (or it went on without one), until the signal comes.
Ended interruptAtTheErrorFile(const Collection& c, int signal, const std::string& answers,
                              const std::function<void()>& inChild = {}) {
  EXPECT_EQ(::mkfifo(c.path("update/Errors01.zom").c_str(), 0644), 0);
  int out[2], err[2], in[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0 || ::pipe(in) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    if (::chdir(c.updateDir().c_str()) != 0) ::_exit(126);
    if (inChild) inChild();
    std::string binary = toolBinary();
    char* argv[] = {binary.data(), nullptr};
    ::execv(binary.c_str(), argv);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  [[maybe_unused]] ssize_t written = ::write(in[1], answers.data(), answers.size());
  ::close(in[1]);
  // A guard against a hang, not a measure of speed.
  for (int waited = 0; waited < 60000 && !waitsForAReader(child); waited += 10) {
    timespec pause = {0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(child, signal);
  Ended ended;
  ended.out = readAll(out[0]);
  ended.err = readAll(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  ::close(out[0]);
  ::close(err[0]);
  return ended;
}

TEST(InterruptTest, AnInterruptedUpdateSaysHowToGoOn) {
  const struct {
    const char* name;
    int signal;
  } cases[] = {{"Ctrl-C", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Collection c;
    c.script(1, "MKDIR\nmusicians\n");
    Ended ended = interruptAtTheErrorFile(c, k.signal, "y\n");
    EXPECT_EQ(ended.signal, k.signal);
    EXPECT_EQ(ended.out, dialogue());
    EXPECT_EQ(ended.err,
              "\nThe update was interrupted: run zoma-update again to finish it, or zoma-update --undo to take it "
              "back.\n");
    // And so it is: the next run resumes it and finishes.
    c.remove("update/Errors01.zom");
    ToolResult resumed = c.run("y\ny\n");
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.out.find("An interrupted run of update #01 stopped with none of ``../update/Update01.zom'' done.\n"
                              "The tool will take back what it did from line 1 on (the group of items in flight)\n"),
              std::string::npos)
        << resumed.out;
    EXPECT_TRUE(c.has("musicians"));
  }
}

// A run that went on without its journal (a full drive, provoked with a
// file-size limit) cannot be finished or undone, and says so.
TEST(InterruptTest, AnUpdateWithoutItsJournalSaysItCannotBeFinished) {
  Collection c;
  c.script(1, "MKDIR\nmusicians\n");
  Ended ended = interruptAtTheErrorFile(c, SIGINT, "y\ny\n", [] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(ended.signal, SIGINT);
  EXPECT_TRUE(ended.err.ends_with(
      "\nThe update was interrupted; it ran without its journal, so it can be neither finished nor undone.\n"))
      << ended.err;
  EXPECT_FALSE(c.has(kJournalDir));
}

// At the first prompt nothing has started: the signal ends the run silently.
TEST(InterruptTest, BeforeTheJournalNothingIsSaid) {
  Collection c;
  c.script(1, "MKDIR\nmusicians\n");
  const auto before = c.tree();
  BackgroundRun run(c.updateDir(), "");
  ASSERT_TRUE(run.ok());
  ASSERT_TRUE(run.waitForOutput("Do you wish to continue? (y/n) : "));
  ::kill(run.pid(), SIGINT);
  ToolResult ended = run.finish();
  EXPECT_EQ(ended.status, -1);
  EXPECT_EQ(ended.err, "");
  EXPECT_EQ(c.tree(), before);
  EXPECT_FALSE(c.has(kJournalDir));
}

}  // namespace
}  // namespace zoma::testing

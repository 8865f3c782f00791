// The tool in a real terminal: zoma-update runs on a pseudo-terminal, the test
// types its answers only after each prompt has appeared, as a user would, and
// checks the screen as the user sees it, with the terminal's own echo of the
// answers and the progress counter rewritten in place by backspaces.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "testing/collection.h"
#include "testing/sid_image.h"
#include "testing/terminal_screen.h"

namespace zoma::testing {
namespace {

constexpr const char* kPrompt = "Do you wish to continue? (y/n) : ";
constexpr int kRunSeconds = 120;

// zoma-update started in update/ on the slave side of a fresh pseudo-terminal.
// Everything it writes (both streams) and the terminal's echo arrive on the
// master; the whole session is bounded by one deadline and the child is killed
// when it passes.
class TerminalSession {
 public:
  explicit TerminalSession(const std::string& workDir) : deadline_(monotonicSeconds() + kRunSeconds) {
    std::string binary = toolBinary();
    child_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
      if (::chdir(workDir.c_str()) != 0) ::_exit(126);
      char* argv[] = {binary.data(), nullptr};
      ::execv(binary.c_str(), argv);
      ::_exit(127);
    }
  }

  ~TerminalSession() {
    if (child_ > 0 && !reaped_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool started() const { return child_ > 0 && master_ >= 0; }

  // Reads until text appears after everything waited for so far; false when the
  // tool ends or the deadline passes first.
  bool waitFor(const std::string& text) {
    for (;;) {
      size_t at = raw_.find(text, consumed_);
      if (at != std::string::npos) {
        consumed_ = at + text.size();
        return true;
      }
      if (!readSome()) return false;
    }
  }

  // Types text on the keyboard.
  void type(const std::string& text) {
    ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Reads to the end of the output and returns the exit status (-1 when the tool
  // did not exit normally or the deadline passed).
  int finish() {
    while (readSome()) {
    }
    if (monotonicSeconds() >= deadline_) return -1;
    int status = 0;
    if (::waitpid(child_, &status, 0) != child_) return -1;
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& raw() const { return raw_; }
  std::vector<std::string> screen() const { return screenOf(raw_); }

 private:
  // One read from the master; false at the end of the output (EIO once the tool
  // has closed the terminal) or at the deadline.
  bool readSome() {
    int left = static_cast<int>((deadline_ - monotonicSeconds()) * 1000);
    if (left <= 0) return false;
    pollfd fd = {master_, POLLIN, 0};
    int ready = ::poll(&fd, 1, left);
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    char buffer[4096];
    ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;
    raw_.append(buffer, static_cast<size_t>(got));
    return true;
  }

  int master_ = -1;
  pid_t child_ = -1;
  bool reaped_ = false;
  double deadline_;
  std::string raw_;
  size_t consumed_ = 0;
};

SidImage tune(const std::string& name, const std::string& author) {
  SidImage image;
  image.name = name;
  image.author = author;
  image.released = "1987 Demo";
  image.data = std::string(600, '\x60');
  return image;
}

// A small collection like the demo's, with an update 5 that runs without errors.
void buildDemoCollection(const Collection& c) {
  c.write("Brannock_Ivo/Warp_Drive.sid", tune("Warp Drive", "Ivo Brannock").bytes());
  c.write("MUSICIANS/A/Alder_Ann/Morning_Tune.sid", tune("Morning Tune", "Ann Alder").bytes());
  c.write("MUSICIANS/A/Alder_Ann/Twin.sid", tune("Morning Tune", "Ann Alder").bytes());
  c.mkdir("MUSICIANS/C");
  c.write("update/New_Arrival.sid", tune("New Arrival", "Cy Cedar").bytes());
  std::string script =
      "#PreviousVersion: 5.2\n#ResultingVersion: 5.3\n; ZOMA update 5\n\n"
      "MKDIR\nmusicians/c/Cedar_Cy\n\n"
      "MOVE\nupdate/New_Arrival.sid\nMUSICIANS\\C\\CEDAR_CY\\\n\n"
      "DELETE\nmusicians/a/alder_ann/twin.sid\n\n"
      "TITLE\nmusicians/a/alder_ann/morning_tune.sid\nMorning Tune (Remix)\n\n"
      "MKDIR\n";
  // Enough items (of an existing directory, accepted silently) that the counter
  // shows many percentages on its way to 100%.
  for (int i = 0; i < 80; ++i) script += "musicians/C\n";
  c.script(5, script);
}

// The lines from the one equal to first on, as many as expected has.
std::vector<std::string> linesFrom(const std::vector<std::string>& screen, const std::string& first,
                                   size_t count) {
  for (size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] != first) continue;
    size_t end = std::min(screen.size(), i + count);
    return std::vector<std::string>(screen.begin() + static_cast<std::ptrdiff_t>(i),
                                    screen.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return {};
}

const std::string kFirstPromptLine = std::string("(Don't forget to backup your ZOMA!)  ") + kPrompt;

class TerminalTest : public ::testing::Test {
 protected:
  Collection collection_;
};

TEST_F(TerminalTest, UpdateAnsweredAtThePromptShowsDialogueProgressAndSuccess) {
  buildDemoCollection(collection_);
  TerminalSession session(collection_.updateDir());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor(kPrompt)) << joined(session.screen());
  session.type("y\r");
  int status = session.finish();
  std::vector<std::string> screen = session.screen();
  SCOPED_TRACE(joined(screen));
  EXPECT_EQ(status, 0);

  std::vector<std::string> head = {
      "",
      "ZOMA Update Tool   Version 2.8.2",
      "",
      "For this tool to work correctly, you must unzip/copy the desired update",
      "directly within the ZOMA main directory (named ``Tunebank'' if you haven't",
  };
  ASSERT_GE(screen.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(screen.begin(), screen.begin() + 5), head);
  EXPECT_NE(std::find(screen.begin(), screen.end(),
                      "The file ``UpdateXY.zom'' will reside in the ``../DOCUMENTS'' directory after"),
            screen.end());

  // The answer stands where the user typed it; Enter and the tool's own line end
  // follow, then the version report, the counter and the success text.
  std::vector<std::string> rest = {
      "Finally, you must run the tool from within the update directory.",
      kFirstPromptLine + "y",
      "",
      "This update requires ZOMA version: 5.2",
      "The update tool has found version: 5.2",
      "",
      "Working : 100%",
      "",
      "Update was successful! Update directory is no longer needed.",
      "",
      "P.S. - Check the update file in the ``../DOCUMENTS'' directory for",
      "answers as to why certain tunes were added (if concerned).",
      "",
  };
  EXPECT_EQ(linesFrom(screen, rest[0], rest.size() + 1), rest);

  // The counter really was rewritten in place: it started at 0% and went through
  // intermediate values before the backspaces left 100% on the line.
  EXPECT_NE(session.raw().find("Working :   0%\b\b\b\b"), std::string::npos);
  size_t rewrites = 0;
  for (size_t at = 0; (at = session.raw().find("\b\b\b\b", at)) != std::string::npos; at += 4) ++rewrites;
  EXPECT_GT(rewrites, 20u);

  EXPECT_TRUE(collection_.has("DOCUMENTS/Update05.zom"));
  EXPECT_FALSE(collection_.has("update/Update05.zom"));
  EXPECT_FALSE(collection_.has("MUSICIANS/A/Alder_Ann/Twin.sid"));
  EXPECT_EQ(decodeSidFile(collection_.read("MUSICIANS/C/Cedar_Cy/New_Arrival.sid")).name, "New Arrival");
  EXPECT_EQ(decodeSidFile(collection_.read("MUSICIANS/A/Alder_Ann/Morning_Tune.sid")).name,
            "Morning Tune (Remix)");
}

TEST_F(TerminalTest, MarkerPromptOnStandardErrorAndWarningPromptAppearInTurn) {
  buildDemoCollection(collection_);
  collection_.remove("Brannock_Ivo");
  collection_.write("DOCUMENTS/zo_sids.txt", "ZOMA documentation\nRelease 5.1\n");
  TerminalSession session(collection_.updateDir());
  ASSERT_TRUE(session.started());
  // Each answer is typed only once its own prompt is on the screen.
  for (int prompt = 0; prompt < 3; ++prompt) {
    ASSERT_TRUE(session.waitFor(kPrompt)) << "prompt " << prompt << "\n" << joined(session.screen());
    session.type("y\r");
  }
  int status = session.finish();
  std::vector<std::string> screen = session.screen();
  SCOPED_TRACE(joined(screen));
  EXPECT_EQ(status, 0);

  std::vector<std::string> expected = {
      kFirstPromptLine + "y",
      "",
      "Ivo Brannock directory not detected!",
      "Perhaps you did not follow the directions stated at the start of this program?",
      "The update directory must reside directly in the ZOMA directory.",
      "Errors will likely occur if you continue (unless you deleted the ``Brannock_Ivo'' "
      "directory and this update does not depend on it).",
      std::string(kPrompt) + "y",
      "",
      "This update requires ZOMA version: 5.2",
      "The update tool has found version: 5.1",
      "",
      "***************",
      "*** WARNING ***",
      "***************",
      "",
      "Errors will likely occur if you continue.",
      std::string(kPrompt) + "y",
      "",
      "Working : 100%",
      "",
      "Update was successful! Update directory is no longer needed.",
  };
  EXPECT_EQ(linesFrom(screen, expected[0], expected.size()), expected);
}

TEST_F(TerminalTest, RefusedFirstPromptEndsWithoutTouchingTheCollection) {
  buildDemoCollection(collection_);
  auto before = collection_.tree();
  TerminalSession session(collection_.updateDir());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor(kPrompt)) << joined(session.screen());
  session.type("n\r");
  int status = session.finish();
  std::vector<std::string> screen = session.screen();
  SCOPED_TRACE(joined(screen));
  EXPECT_EQ(status, 0);
  // Only the terminal's echo of Enter follows the answer.
  std::vector<std::string> tail = {kFirstPromptLine + "n", ""};
  EXPECT_EQ(linesFrom(screen, tail[0], 3), tail);
  EXPECT_EQ(session.raw().find("Working"), std::string::npos);
  EXPECT_EQ(collection_.tree(), before);
}

}  // namespace
}  // namespace zoma::testing

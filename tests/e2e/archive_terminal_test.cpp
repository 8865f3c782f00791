// The archive mode on a terminal: the unpacking's progress is shown in place
// while the archive is read, and cleared before the dialogue, so that the
// screen then reads as after an unpacking by hand.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/collection.h"
#include "testing/temp_dir.h"
#include "testing/terminal_screen.h"
#include "zoma/version.h"

namespace zoma::testing {
namespace {

// Runs the tool with arguments in workDir on a fresh pseudo-terminal, typing
// answer once the first prompt shows; returns everything the terminal got.
std::string runOnTerminal(const std::string& workDir, std::vector<std::string> arguments, const std::string& answer,
                          int& status) {
  std::string binary = toolBinary();
  int master = -1;
  pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    std::vector<char*> argv = {binary.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (::chdir(workDir.c_str()) == 0) ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  std::string raw;
  bool answered = false;
  for (;;) {
    pollfd ready = {master, POLLIN, 0};
    if (::poll(&ready, 1, 60000) <= 0) break;
    char buffer[4096];
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(got));
    if (!answered && raw.find("(y/n) : ") != std::string::npos) {
      answered = true;
      EXPECT_EQ(::write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    }
  }
  ::kill(child, SIGKILL);
  int waited = 0;
  ::waitpid(child, &waited, 0);
  status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
  ::close(master);
  return raw;
}

TEST(ArchiveTerminalTest, UnpackingShowsItsProgressInPlaceAndClearsItBeforeTheDialogue) {
  TempDir work;
  std::string archive = work / "u5.zip";
  writeFile(archive, buildArchive(ArchiveFormat::kZip, {fileEntry("Update05.zom", "MKDIR\nMUSICIANS\n"),
                                                        fileEntry("a.sid", std::string(200000, 'a'))}));
  Collection collection;
  collection.write("DOCUMENTS/Update04.zom", "; the previous update\n");
  int status = -1;
  std::string raw = runOnTerminal(collection.root(), {archive}, "n\n", status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(raw.find("\rUnpacking ``" + archive + "'' : 100%"), std::string::npos) << raw;
  std::vector<std::string> screen = screenOf(raw);
  ASSERT_GE(screen.size(), 4u) << raw;
  EXPECT_EQ(screen[0], "");
  EXPECT_EQ(screen[1], std::string("ZOMA Update Tool   Version ") + kToolVersion);
  EXPECT_EQ(screen[2], "");
  EXPECT_EQ(screen[3], "This tool applies the update archive ``" + archive + "''");
  for (const std::string& line : screen) EXPECT_EQ(line.find("Unpacking"), std::string::npos) << line;
}

}  // namespace
}  // namespace zoma::testing

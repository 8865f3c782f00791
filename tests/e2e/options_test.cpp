// The command line as a user meets it: --help and --version answer at once,
// anything else not understood is refused with status 2, and neither reads
// an answer or changes anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "driver/options.h"
#include "testing/collection.h"

namespace zoma::testing {
namespace {

TEST(OptionsEndToEndTest, AnswersAndRefusalsComeWithoutAPromptAndChangeNothing) {
  // Joined onto the refusals below. The name inside is the one the tool gets by default, as no row
  // sets argv0.
  const std::string refusal = "; try 'zoma-update --help'\n";
  const std::string notAnArchive =
      "not an update archive: .zip, .7z, .lha, .lzh, .rar, .tar, .tgz, .tar.gz, .tar.bz2, .tar.xz or .tar.zst";
  // Each row gives the arguments, then the exit status and the exact text of both output streams.
  // In the last row an unknown option after --help still wins, so the whole command line has to be
  // checked before help is answered.
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out, err;
  } cases[] = {
      {{"--help"}, 0, usageText("zoma-update"), ""},
      {{"-h"}, 0, usageText("zoma-update"), ""},
      {{"-n", "--help"}, 0, usageText("zoma-update"), ""},
      {{"--version"}, 0, versionText("zoma-update"), ""},
      {{"-V"}, 0, versionText("zoma-update"), ""},
      {{"--bogus"}, 2, "", "zoma-update: unknown option '--bogus'" + refusal},
      {{"-y"}, 2, "", "zoma-update: unknown option '-y'" + refusal},
      {{"--dry-run", "--undo"}, 2, "", "zoma-update: options '--undo' and '--dry-run' cannot be combined" + refusal},
      {{"--dry-run=yes"}, 2, "", "zoma-update: option '--dry-run' takes no value" + refusal},
      {{"Update01.zom"}, 2, "", "zoma-update: unexpected argument 'Update01.zom' (" + notAnArchive + ")" + refusal},
      {{"-n", "now"}, 2, "", "zoma-update: unexpected argument 'now' (" + notAnArchive + ")" + refusal},
      {{"--help", "-Q"}, 2, "", "zoma-update: unknown option '-Q'" + refusal},
  };
  for (const Case& c : cases) {
    // Needs at least one argument in each row.
    SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    Collection collection;
    collection.write("MUSICIANS/A/gone.sid", "tune");
    // A pending deletion gives the last comparison something to catch: a tool that went on to run
    // the update would find its prompts answered by the two y lines and could remove gone.sid.
    collection.script(1, "DELETE\nmusicians/a/gone.sid\n");
    auto before = everything(collection.root());
    ToolRunOptions options;
    options.arguments = c.arguments;
    ToolResult result = collection.run("y\ny\n", options);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(everything(collection.root()), before);
  }
}

TEST(OptionsEndToEndTest, MessagesNameTheToolAsItWasStarted) {
  Collection collection;
  ToolRunOptions options;
  // Messages carry only the last component of argv0, so /opt/bin/zu speaks as zu. The second run
  // reuses these options with other arguments.
  options.argv0 = "/opt/bin/zu";
  options.arguments = {"-x"};
  ToolResult result = collection.run("", options);
  EXPECT_EQ(result.err, "zu: unknown option '-x'; try 'zu --help'\n");
  options.arguments = {"--version"};
  EXPECT_EQ(collection.run("", options).out, versionText("zu"));
}

TEST(OptionsEndToEndTest, HelpToAFullDiskFails) {
  if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Collection collection;
  ToolRunOptions options;
  options.arguments = {"--help"};
  // Descriptor 1 is pointed at a device on which every write fails for lack of space, so the
  // status has to reveal that the help text was lost.
  options.inChild = [] {
    int fd = ::open("/dev/full", O_WRONLY);
    if (fd >= 0) ::dup2(fd, 1);
  };
  EXPECT_EQ(collection.run("", options).status, 255);
}

}  // namespace
}  // namespace zoma::testing

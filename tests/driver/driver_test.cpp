// A run that stops returns its exit status to the caller, with the whole
// output said; the process goes on (only main ends it).
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/options.h"
#include "run/outcome.h"
#include "testing/mem_disk.h"
#include "zoma/version.h"

namespace zoma {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string out;
  std::string err;
};

TEST(DriverTest, AStoppedRunReturnsItsStatusAndHasSaidEverything) {
  const std::string banner = std::string("\nZOMA Update Tool   Version ") + kToolVersion + "\n\n";
  const Case cases[] = {
      {"the version", {"--version"}, kExitSuccess, versionText("zoma-update"), ""},
      {"an unknown option",
       {"--bogus"},
       kExitUsage,
       "",
       "zoma-update: unknown option '--bogus'; try 'zoma-update --help'\n"},
      {"an undo without a journal",
       {"--undo"},
       kExitNothingToUndo,
       banner,
       "Nothing to undo: no update is recorded here (``.zoma-journal'' is in neither this directory nor its "
       "parent).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new disk for each case, with nothing put on it: the undo then finds no journal in
    // /main/update nor in its parent /main.
    testing::MemDisk disk;
    RunEnvironment environment;
    environment.disk = &disk;
    environment.workingDirectory = "/main/update";
    environment.systemServices = false;
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "zoma-update");
    std::vector<char*> argv;
    // The pointers are taken only after the program name is inserted, since the insertion can move
    // the strings. They point into arguments, which must stay unchanged until the run returns.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    // argv ends in a null pointer, as main's does; the count passed below leaves it out, so
    // --version gives a count of 2.
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int status = runUpdate(static_cast<int>(arguments.size()), argv.data(), environment);
    // Both captures end before the first check, or the messages of a failed check, which gtest
    // prints to standard output, would be caught too.
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
}  // namespace zoma

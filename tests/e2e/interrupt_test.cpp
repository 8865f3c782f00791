// A run ended by Ctrl-C, SIGTERM or SIGHUP while the collection may be
// changing says, on a line of its own, that the update was interrupted and
// how to go on, and ends as the signal ends a process; before its journal
// starts it ends silently, as it always did.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "testing/background_run.h"
#include "testing/collection.h"
#include "testing/counted_kill.h"
#include "testing/expected_text.h"

namespace zoma::testing {
namespace {

// Runs the tool in c's update directory with answers and sends it signal just
// before it creates its error file: just after its journal started (or it went
// on without one). The signal is raised inside the tool at that call
// (testing/counted_kill.h), so it lands there however busy the machine is.
ToolResult interruptAtTheErrorFile(const Collection& c, int signal, const std::string& answers,
                                   ToolRunOptions options = {}) {
  return c.run(answers, stoppedAt({0, signal, Counted::kChanges, "Errors01.zom"}, std::move(options)));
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
    ToolResult ended = interruptAtTheErrorFile(c, k.signal, "y\n");
    EXPECT_EQ(ended.signal, k.signal);
    EXPECT_EQ(ended.out, dialogue());
    EXPECT_EQ(ended.err,
              "\nThe update was interrupted: run zoma-update again to finish it, or zoma-update --undo to take it "
              "back.\n");
    // And so it is: the next run resumes it and finishes.
    EXPECT_FALSE(c.has("update/Errors01.zom"));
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
  ToolResult ended = interruptAtTheErrorFile(c, SIGINT, "y\ny\n", withFileSizeLimit(64));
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

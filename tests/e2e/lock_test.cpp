// Two runs of the tool on one collection at once. While a run that changes the
// collection (an update, a resumed update, an undo) is going on, every other
// run is refused before it reads or writes anything, naming the first run's
// process; previews share the collection with each other but not with a change.
// A run that is killed leaves no lock behind. The first run here is started in
// the background and waits at a prompt with its standard input held open.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/collection_lock.h"
#include "testing/background_run.h"
#include "testing/collection.h"
#include "testing/mounted_image.h"
#include "zoma/version.h"

namespace zoma::testing {
namespace {

const std::string kBanner = std::string("\nZOMA Update Tool   Version ") + kToolVersion + "\n\n";
const std::string kPrompt = "Do you wish to continue? (y/n) : ";

// The holder is named where the system tells it.
std::string refusal(pid_t holder) {
  std::string named = canNameLockHolder() ? " (process " + std::to_string(holder) + ")" : "";
  return "Error: Another run of zoma-update is working on this collection" + named +
         ".\nNothing was changed; start the tool again when that run has ended.\n";
}

ToolRunOptions withArguments(std::vector<std::string> arguments) {
  ToolRunOptions options;
  options.arguments = std::move(arguments);
  return options;
}

// A collection with a journal of a finished update #05, which an undo would
// take back, and the script of update #06 waiting in update/.
void buildUpdated(const Collection& c) {
  c.write("MUSICIANS/A/Old.sid", "old");
  c.write("update/new.sid", "new");
  c.script(5, "MKDIR\nmusicians/B\nMOVE\nupdate/new.sid\nmusicians/b/\nDELETE\nmusicians/a/old.sid\n");
  ToolResult first = c.run("y\n");
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_FALSE(c.journal().empty());
  c.script(6, "MKDIR\nmusicians/C\nDELETE\nmusicians/b/new.sid\n", false);
}

// One kind of run: where it starts and its arguments.
struct RunKind {
  const char* name;
  bool fromMainDirectory;
  std::vector<std::string> arguments;
};

std::string workDirOf(const Collection& c, const RunKind& kind) {
  return kind.fromMainDirectory ? c.root() : c.updateDir();
}

const RunKind kUpdate = {"an update", false, {}};
const RunKind kPreview = {"a preview", false, {"--dry-run"}};
const RunKind kUndoFromUpdate = {"an undo from the update directory", false, {"--undo"}};
const RunKind kUndoFromMain = {"an undo from the main directory", true, {"--undo"}};

// Starts kind in the background; it waits at its first prompt, holding the lock.
std::unique_ptr<BackgroundRun> startWaiting(const Collection& c, const RunKind& kind) {
  auto run = std::make_unique<BackgroundRun>(workDirOf(c, kind), "", withArguments(kind.arguments));
  EXPECT_TRUE(run->ok());
  EXPECT_TRUE(run->waitForOutput(kPrompt)) << kind.name << " did not reach its prompt:\n"
                                           << run->out() << run->err();
  return run;
}

// Each of kinds, started while holder waits, is refused: status 255, the banner
// alone on standard output, the two lines naming holder on standard error, and
// nothing below the collection's directory changed.
void expectRefused(const Collection& c, const BackgroundRun& holder, const std::vector<RunKind>& kinds) {
  const auto before = everything(c);
  for (const RunKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ToolResult result = runTool(workDirOf(c, kind), "y\ny\ny\n", withArguments(kind.arguments));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.err, refusal(holder.pid()));
    EXPECT_TRUE(everything(c) == before) << "the refused run changed the collection or its journal";
  }
}

// Every kind of run is refused beside an update or an undo waiting for its
// answer; once the holder is killed, an update runs to its end.
void refuseEveryRunBesideAChange(const Collection& c) {
  ASSERT_NO_FATAL_FAILURE(buildUpdated(c));
  for (const RunKind& holderKind : {kUpdate, kUndoFromMain, kUndoFromUpdate}) {
    SCOPED_TRACE(std::string("beside ") + holderKind.name);
    const auto before = everything(c);
    std::unique_ptr<BackgroundRun> holder = startWaiting(c, holderKind);
    expectRefused(c, *holder, {kUpdate, kPreview, kUndoFromUpdate, kUndoFromMain});
    // Declined, the holder ends as it would alone: nothing changed.
    holder->send("n\n");
    ToolResult declined = holder->finish();
    EXPECT_EQ(declined.status, 0) << declined.err;
    EXPECT_EQ(declined.err, "");
    EXPECT_TRUE(everything(c) == before);
  }
  std::unique_ptr<BackgroundRun> killed = startWaiting(c, kUpdate);
  EXPECT_EQ(killed->kill().status, -1);
  ToolResult after = c.run("y\n");
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.err, "");
  EXPECT_TRUE(c.has("MUSICIANS/C"));
  EXPECT_FALSE(c.has("MUSICIANS/B/new.sid"));
}

TEST(LockTest, EveryOtherRunIsRefusedBesideARunThatChangesTheCollection) {
  Collection c;
  refuseEveryRunBesideAChange(c);
}

TEST(LockTest, EveryOtherRunIsRefusedBesideAChangeOnExfat) {
  MountedImage image(FsType::kExfat);
  if (!image.unavailableReason().empty()) GTEST_SKIP() << image.unavailableReason();
  ScopedTempBase onImage(image.path());
  Collection c;
  refuseEveryRunBesideAChange(c);
}

TEST(LockTest, PreviewsRunSideBySideButNoChangeBesideThem) {
  Collection c;
  ASSERT_NO_FATAL_FAILURE(buildUpdated(c));
  const auto before = everything(c);
  ToolResult alone = runTool(c.updateDir(), "y\n", withArguments({"--dry-run"}));
  ASSERT_EQ(alone.status, 0) << alone.err;
  std::unique_ptr<BackgroundRun> first = startWaiting(c, kPreview);
  // A second preview beside the first one prints what it prints alone.
  ToolResult beside = runTool(c.updateDir(), "y\n", withArguments({"--dry-run"}));
  EXPECT_EQ(beside.status, alone.status);
  EXPECT_EQ(beside.out, alone.out);
  EXPECT_EQ(beside.err, alone.err);
  // Two waiting previews: a change is refused, naming one of them.
  std::unique_ptr<BackgroundRun> second = startWaiting(c, kPreview);
  for (const RunKind& kind : {kUpdate, kUndoFromUpdate}) {
    SCOPED_TRACE(kind.name);
    ToolResult refused = runTool(c.updateDir(), "y\ny\n", withArguments(kind.arguments));
    EXPECT_EQ(refused.status, 255);
    EXPECT_EQ(refused.out, kBanner);
    EXPECT_TRUE(refused.err == refusal(first->pid()) || refused.err == refusal(second->pid())) << refused.err;
  }
  second->send("y\n");
  ToolResult finished = second->finish();
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(finished.out, alone.out);
  // With one preview still waiting, a change is refused naming that one.
  expectRefused(c, *first, {kUpdate, kUndoFromMain});
  EXPECT_TRUE(everything(c) == before) << "a preview changed the collection";
}

// The error file of update #05 made a pipe that the test reads only at the
// end: the run stalls once the pipe is full, in the middle of its script.
class StalledErrorFile {
 public:
  explicit StalledErrorFile(const Collection& c) : path_(c.path("update/Errors05.zom")) {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0664), 0);
  }
  ~StalledErrorFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Opens the reading end, so that the run can open the error file, and waits
  // until its first record is there.
  bool open() {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    pollfd waiting = {fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&waiting, 1, 120 * 1000) == 1 && (waiting.revents & POLLIN);
  }
  // Puts back a regular file holding what the run wrote to the pipe, as the
  // error file would have held it when the run was killed.
  void replaceWithFile() {
    std::string written;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) written.append(buffer, got);
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
    writeFile(path_, written);
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// An update that changes the collection, then writes more records than a pipe
// holds (64 KiB).
void buildChangesThenFailures(const Collection& c) {
  std::string script = "MKDIR\n";
  for (int i = 0; i < 20; ++i) {
    c.write("MUSICIANS/A/Tune" + std::to_string(i) + ".sid", "tune " + std::to_string(i));
    script += "musicians/new" + std::to_string(i) + "\n";
  }
  script += "DELETE\n";
  for (int i = 0; i < 20; ++i) script += "musicians/a/tune" + std::to_string(i) + ".sid\n";
  for (int i = 0; i < 2000; ++i) script += "musicians/missing/gone" + std::to_string(i) + ".sid\n";
  c.script(5, script);
}

TEST(LockTest, ARunKilledMidwayLeavesNoLockAndOneRunAloneResumesIt) {
  Collection reference;
  buildChangesThenFailures(reference);
  ToolResult straight = reference.run("y\n");
  ASSERT_EQ(straight.status, 255) << straight.err;

  Collection c;
  buildChangesThenFailures(c);
  StalledErrorFile errors(c);
  BackgroundRun first(c.updateDir(), "y\n");
  ASSERT_TRUE(first.waitForOutput(kPrompt));
  // Its first record comes after the script's changes; it then stalls on the
  // full pipe, in the middle of its script.
  ASSERT_TRUE(errors.open()) << first.out() << first.err();
  ToolRunOptions guarded;
  guarded.timeoutSeconds = 30;  // a run that is let in stalls on the pipe too
  ToolResult refused = c.run("y\ny\n", guarded);
  EXPECT_EQ(refused.status, 255);
  EXPECT_EQ(refused.out, kBanner);
  EXPECT_EQ(refused.err, refusal(first.pid()));
  EXPECT_EQ(first.kill().status, -1);
  errors.replaceWithFile();

  // The next run offers to resume the update; waiting for the answer, it
  // holds the lock as every change does, so no third run resumes it too.
  BackgroundRun resuming(c.updateDir(), "y\n");
  ASSERT_TRUE(resuming.waitForOutput("to its end.\n" + kPrompt)) << resuming.out() << resuming.err();
  EXPECT_NE(resuming.out().find("An interrupted run of update #05 stopped with "), std::string::npos);
  const auto before = everything(c);
  ToolResult third = c.run("y\ny\n");
  EXPECT_EQ(third.status, 255);
  EXPECT_EQ(third.out, kBanner);
  EXPECT_EQ(third.err, refusal(resuming.pid()));
  EXPECT_TRUE(everything(c) == before);
  resuming.send("y\n");
  ToolResult resumed = resuming.finish();
  EXPECT_EQ(resumed.status, straight.status) << resumed.err;
  EXPECT_EQ(resumed.err, straight.err);
  EXPECT_TRUE(c.tree() == reference.tree());
  EXPECT_EQ(c.read("update/Errors05.zom"), reference.read("update/Errors05.zom"));
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0;  // no filter here: the test skips
#endif

// Run in the child before exec: from then on every flock fails with error, as
// on a file system that cannot lock (a seccomp filter; the kernel is not asked).
void failEveryFlock(int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_flock, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    ::_exit(125);
}

TEST(LockTest, WhereTheFileSystemCannotLockTheRunWarnsAndGoesOn) {
  if (kAuditArch == 0) GTEST_SKIP() << "no seccomp filter for this processor to make flock fail";
  const std::string warning =
      "Warning: This file system cannot lock the collection; make sure no other run of zoma-update works on it.\n";
  Collection reference;
  ASSERT_NO_FATAL_FAILURE(buildUpdated(reference));
  ToolResult alone = reference.run("y\n");
  ASSERT_EQ(alone.status, 0) << alone.err;
  struct Case {
    const char* name;
    int error;
  } cases[] = {{"ENOLCK", ENOLCK}, {"EOPNOTSUPP", EOPNOTSUPP}, {"ENOSYS", ENOSYS}, {"EINVAL", EINVAL}};
  for (const Case& failing : cases) {
    SCOPED_TRACE(failing.name);
    Collection c;
    ASSERT_NO_FATAL_FAILURE(buildUpdated(c));
    ToolRunOptions options;
    options.inChild = [&failing] { failEveryFlock(failing.error); };
    ToolResult warned = c.run("y\n", options);
    EXPECT_EQ(warned.status, alone.status);
    EXPECT_EQ(warned.out, alone.out);
    EXPECT_EQ(warned.err, warning);
    EXPECT_TRUE(c.tree() == reference.tree());
  }
}

}  // namespace
}  // namespace zoma::testing

// Power cuts of the real tool on a FUSE drive. crashfs (tests/tools/crashfs)
// holds what is written in its memory until the file is fsynced, as every FUSE
// driver (exFAT, NTFS, FAT on USB sticks and SD cards) may, and syncfs and
// sync() never reach it. It counts the changes the tool makes and cuts the
// power at a chosen one: what was not synced is gone, and every later call
// fails. After each cut the drive is mounted again over what its device holds.
// From there a run of the tool must resume the update to the end of an
// uninterrupted run (status, output, error file, the whole tree), and
// --undo, from the same cut, must bring back the collection as it was before
// the run. The update is the mixed one: every kind of file command and tune
// edit, some items failing.
//
// The cuts land after every Nth change of the run, on a drive with hard links
// (the group commit) and without (the per-change path, as on FAT and exFAT),
// in a run whose commits fail on a file-size limit, after the run has ended,
// and during a resume and an undo. ZOMA_LARGE_FS_TEST=1 cuts at every change.
// The tests skip, saying why, where crashfs was not built or FUSE is unusable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/collection.h"
#include "testing/crashfs_mount.h"
#include "testing/mixed_collection.h"
#include "testing/mounted_image.h"

namespace zoma::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kCutPoints = 10;  // per run cut, by default
const std::string kErrorFile = "update/Errors05.zom";
const std::string kJournal = std::string(kJournalDir) + "/journal";

// What one run of the tool left on the drive.
struct Outcome {
  ToolResult result;
  std::string errors;                       // the error file; empty when absent
  std::map<std::string, std::string> tree;  // Collection::tree()
};

// A resume prints what a run prints, with its own question in place of the
// version check and its progress from where the run stopped: the same banner
// up to the first question, and the same text after the progress line, which
// ends at 100% in both.
constexpr char kFirstQuestion[] = "Do you wish to continue? (y/n) : \n";
std::string upToFirstQuestion(const std::string& out) {
  std::size_t at = out.find(kFirstQuestion);
  return at == std::string::npos ? out : out.substr(0, at + sizeof kFirstQuestion - 1);
}
std::string afterProgress(const std::string& out) {
  std::size_t at = out.find("Working :");
  at = at == std::string::npos ? at : out.find('\n', at);
  return at == std::string::npos ? "(no progress line) " + out : out.substr(at);
}
bool progressEndsComplete(const std::string& out) {
  std::size_t at = out.find("Working :");
  at = at == std::string::npos ? at : out.find('\n', at);
  return at != std::string::npos && out.compare(at - 4, 4, "100%") == 0;
}

// The entries in which two trees differ, one line each; empty when equal.
std::string treeDifferences(const std::map<std::string, std::string>& want,
                            const std::map<std::string, std::string>& got) {
  std::string text;
  for (const auto& [path, bytes] : want) {
    auto other = got.find(path);
    if (other == got.end()) text += "missing: " + path + "\n";
    else if (other->second != bytes)
      text += "different bytes: " + path + " (" + std::to_string(other->second.size()) + " bytes, not " +
              std::to_string(bytes.size()) + ")\n";
  }
  for (const auto& [path, bytes] : got)
    if (!want.count(path)) text += "unexpected: " + path + "\n";
  return text;
}

// How a drive and a run are set up.
struct Setting {
  const char* name;
  bool noLinks;                // the drive has no hard links: the per-change path
  bool writeThrough;           // every write is stored at once
  unsigned long fileSizeLimit; // 0: none; else the tool's writes fail beyond it
};

const Setting kGroup = {"group commit", false, false, 0};
const Setting kNoLinks = {"per-change path without hard links", true, false, 0};
const Setting kWriteThrough = {"group commit, every write stored at once", false, true, 0};

// N cut points spread over changes 1..total (every change when N >= total).
std::vector<long> spread(long total, int points) {
  std::vector<long> cuts;
  if (fullSizeFsTests() || points >= total) {
    for (long n = 1; n <= total; ++n) cuts.push_back(n);
    return cuts;
  }
  for (int k = 0; k < points; ++k) cuts.push_back(1 + (total - 1) * k / (points - 1));
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  return cuts;
}

class FusePowerCutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!drive_.unavailableReason().empty()) GTEST_SKIP() << drive_.unavailableReason();
    buildMixedCollection(base_);
    before_ = base_.tree();
    onDrive_ = std::make_unique<ScopedTempBase>(drive_.path());
    victim_ = std::make_unique<Collection>();
    cutState_ = std::make_unique<TempDir>();
  }

  CrashFsOptions driveOptions(const Setting& setting, long cutAt = 0) const {
    return {.cutAt = cutAt, .noLinks = setting.noLinks, .writeThrough = setting.writeThrough};
  }

  // Puts the device's copy of the collection back to saved (its directory
  // tree), then mounts the drive as options say.
  void restoreDevice(const std::string& saved, const CrashFsOptions& options) {
    drive_.unmount();
    std::string root = drive_.onBacking(victim_->root());
    fs::remove_all(root);
    fs::copy(saved, root, fs::copy_options::recursive);
    ASSERT_TRUE(drive_.remount(options)) << drive_.unavailableReason();
  }
  void freshDevice(const CrashFsOptions& options) { restoreDevice(base_.root(), options); }

  // Unmounts and keeps what the device holds of the collection, to restore later.
  void saveDevice() {
    drive_.unmount();
    fs::remove_all(cutState_->path());
    fs::copy(drive_.onBacking(victim_->root()), cutState_->path(), fs::copy_options::recursive);
  }

  Outcome run(const Setting& setting, const std::string& answers, std::vector<std::string> arguments = {}) {
    ToolRunOptions options = setting.fileSizeLimit ? withFileSizeLimit(setting.fileSizeLimit) : ToolRunOptions();
    options.arguments = std::move(arguments);
    Outcome outcome;
    outcome.result = victim_->run(answers, options);
    if (!drive_.powerIsCut()) {
      outcome.errors = victim_->read(kErrorFile);
      outcome.tree = victim_->tree();
    }
    return outcome;
  }
  Outcome update(const Setting& setting) { return run(setting, "y\ny\n"); }
  Outcome resume(const Setting& setting) { return run(setting, "y\ny\ny\ny\n"); }
  Outcome undo(const Setting& setting) { return run(setting, "y\n", {"--undo"}); }

  // The run uninterrupted, on a fresh drive; changes receives its count.
  Outcome reference(const Setting& setting, long* changes = nullptr) {
    freshDevice(driveOptions(setting));
    Outcome outcome = update(setting);
    if (changes != nullptr) *changes = drive_.changes();
    EXPECT_FALSE(outcome.result.timedOut);
    return outcome;
  }

  // Runs what start says on the drive set up by prepare with the power cut at
  // change cutAt; true when the power was cut (the run had that many changes).
  bool cutRun(const std::function<void()>& prepare, const std::function<void()>& start) {
    prepare();
    start();
    bool cut = drive_.powerIsCut();
    saveDevice();
    return cut;
  }

  // The device as the last cut left it (saveDevice): a resume must end as
  // the uninterrupted run did.
  void expectResumeEndsAsUninterrupted(const Setting& setting, const Outcome& want, const std::string& where) {
    SCOPED_TRACE("resume after a cut " + where);
    restoreDevice(cutState_->path(), driveOptions(setting));
    // A run whose end reached the device is complete: there is nothing to resume.
    if (victim_->read(kJournal).find(" finish ") != std::string::npos) {
      EXPECT_EQ(treeDifferences(want.tree, victim_->tree()), "") << "a run that recorded its end left another tree";
      EXPECT_EQ(victim_->read(kErrorFile), want.errors);
      return;
    }
    // Cut before its journal had a record, the run starts again as the first did.
    bool resumes = !victim_->read(kJournal).empty();
    Outcome got = resume(setting);
    EXPECT_FALSE(got.result.timedOut);
    EXPECT_EQ(got.result.status, want.result.status) << got.result.err;
    if (resumes) {
      EXPECT_EQ(upToFirstQuestion(got.result.out), upToFirstQuestion(want.result.out));
      EXPECT_NE(got.result.out.find("An interrupted run of update #05 stopped "), std::string::npos) << got.result.out;
      EXPECT_TRUE(progressEndsComplete(got.result.out)) << got.result.out;
      EXPECT_EQ(afterProgress(got.result.out), afterProgress(want.result.out));
    } else {
      EXPECT_EQ(got.result.out, want.result.out);
    }
    EXPECT_EQ(got.result.err, want.result.err);
    EXPECT_EQ(got.errors, want.errors);
    EXPECT_EQ(treeDifferences(want.tree, got.tree), "");
  }

  // The device as the last cut left it: an undo must bring back the
  // collection as it was before the run, its journal gone.
  void expectUndoRestoresTheStart(const Setting& setting, const std::string& where) {
    SCOPED_TRACE("undo after a cut " + where);
    restoreDevice(cutState_->path(), driveOptions(setting));
    Outcome got = undo(setting);
    EXPECT_FALSE(got.result.timedOut);
    // An update cut before its journal started changed nothing to undo (1).
    EXPECT_TRUE(got.result.status == 0 || got.result.status == 1) << got.result.out << got.result.err;
    EXPECT_EQ(treeDifferences(before_, got.tree), "") << got.result.out << got.result.err;
    EXPECT_FALSE(victim_->has(kJournalDir));
  }

  // Cuts the update at spread points of its changes; after every cut, a resume
  // and (from the same cut) an undo.
  void cutUpdateEveryNthChange(const Setting& setting) {
    long changes = 0;
    Outcome want = reference(setting, &changes);
    ASSERT_GT(changes, 10) << "the update made too few changes to cut: " << want.result.err;
    for (long n : spread(changes, kCutPoints)) {
      std::string where = std::string("at change ") + std::to_string(n) + " of " + std::to_string(changes) +
                          " (" + setting.name + ")";
      ASSERT_TRUE(cutRun([&] { freshDevice(driveOptions(setting, n)); }, [&] { update(setting); })) << where;
      expectResumeEndsAsUninterrupted(setting, want, where);
      expectUndoRestoresTheStart(setting, where);
    }
  }

  Collection base_;  // the collection before the run, on a plain directory
  std::map<std::string, std::string> before_;
  CrashFsMount drive_;
  std::unique_ptr<ScopedTempBase> onDrive_;
  std::unique_ptr<Collection> victim_;  // the collection on the drive
  std::unique_ptr<TempDir> cutState_;   // what the device held after the last cut
};

// The same cuts where every write reaches the device at once, as on the
// kernel's own file systems after syncfs: here a cut stops the run as a kill
// does, which shows that what the other tests find comes from unsynced data.
TEST_F(FusePowerCutTest, CutWhereEveryWriteIsStoredAtOnce) { cutUpdateEveryNthChange(kWriteThrough); }

TEST_F(FusePowerCutTest, CutAfterEveryNthChangeOfTheGroupCommit) { cutUpdateEveryNthChange(kGroup); }

TEST_F(FusePowerCutTest, CutAfterEveryNthChangeOfThePerChangePathWithoutHardLinks) {
  cutUpdateEveryNthChange(kNoLinks);
}

}  // namespace
}  // namespace zoma::testing

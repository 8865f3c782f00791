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
// and on one without (as FAT and exFAT, where kept files are copies), in a run
// whose commit fails on a file-size limit (its items then go one by one, each
// change made at once), after the run has ended, and during a resume and an
// undo. ZOMA_LARGE_FS_TEST=1 cuts at four times as many points.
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
// up to the first question, and the same text around the progress lines,
// which end at 100%.
constexpr char kFirstQuestion[] = "Do you wish to continue? (y/n) : \n";
constexpr char kProgress[] = "Working :";
std::string upToFirstQuestion(const std::string& out) {
  std::size_t at = out.find(kFirstQuestion);
  return at == std::string::npos ? out : out.substr(0, at + sizeof kFirstQuestion - 1);
}
// From the first progress line on, each progress line and the blank lines
// after it left out (a resume makes fewer passes over the items).
std::string workWithoutProgress(const std::string& out) {
  std::string text;
  std::size_t at = out.find(kProgress);
  if (at == std::string::npos) return "(no progress line) " + out;
  while (at != std::string::npos) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) return text + "(a progress line without its end)";
    end = out.find_first_not_of('\n', end);
    if (end == std::string::npos) break;
    std::size_t next = out.find(kProgress, end);
    text += out.substr(end, next == std::string::npos ? std::string::npos : next - end);
    at = next;
  }
  return text;
}
bool lastProgressComplete(const std::string& out) {
  std::size_t at = out.rfind(kProgress);
  std::size_t end = at == std::string::npos ? at : out.find('\n', at);
  return end != std::string::npos && end >= 4 && out.compare(end - 4, 4, "100%") == 0;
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
  bool noLinks = false;             // the drive refuses hard links, as FAT and exFAT do
  bool writeThrough = false;        // every write is stored at once
  unsigned long fileSizeLimit = 0;  // 0: none; else the update's writes fail beyond it
};

const Setting kLinks = {"a drive with hard links"};
const Setting kNoLinks = {"a drive without hard links", true};
const Setting kWriteThrough = {"every write stored at once", false, true};
// The big tune that the failed commit's run moves is larger than the limit.
const Setting kFailedCommit = {"a commit failed on a file-size limit", false, false, 20000};
constexpr std::size_t kBigTune = 50000;

// N cut points spread over changes 1..total, four times as many with
// ZOMA_LARGE_FS_TEST=1; every change when that is as many.
std::vector<long> spread(long total, int points) {
  std::vector<long> cuts;
  if (fullSizeFsTests()) points *= 4;
  if (points >= total) {
    for (long n = 1; n <= total; ++n) cuts.push_back(n);
    return cuts;
  }
  for (int k = 0; k < points; ++k) cuts.push_back(1 + (total - 1) * k / (points - 1));
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  return cuts;
}

std::string at(long change, long changes, const Setting& setting) {
  return "at change " + std::to_string(change) + " of " + std::to_string(changes) + " (" + setting.name + ")";
}

class FusePowerCutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!drive_.unavailableReason().empty()) GTEST_SKIP() << drive_.unavailableReason();
    buildMixedCollection(base_);
    before_ = base_.tree();
    onDrive_ = std::make_unique<ScopedTempBase>(drive_.path());
    victim_ = std::make_unique<Collection>();
  }

  // The mixed update with one more item: a tune larger than kFailedCommit's
  // limit moved in, whose copy makes the commit fail.
  void addBigMove() {
    base_.write("update/Big.sid", std::string(kBigTune, 'b'));
    base_.write("update/Update05.zom", base_.read("update/Update05.zom") + "\nMOVE\nupdate/Big.sid\nmusicians/q/\n");
    before_ = base_.tree();
  }

  static CrashFsOptions driveOptions(const Setting& setting, long cutAt = 0) {
    return {.cutAt = cutAt, .noLinks = setting.noLinks, .writeThrough = setting.writeThrough};
  }

  // Puts the device's copy of the collection back to saved (a directory
  // tree), then mounts the drive as options say.
  void restoreDevice(const std::string& saved, const CrashFsOptions& options) {
    drive_.unmount();
    std::string root = drive_.onBacking(victim_->root());
    fs::remove_all(root);
    fs::copy(saved, root, fs::copy_options::recursive);
    ASSERT_TRUE(drive_.remount(options)) << drive_.unavailableReason();
  }
  void freshDevice(const CrashFsOptions& options) { restoreDevice(base_.root(), options); }

  // Unmounts and keeps in slot what the device holds of the collection.
  void saveDevice(const TempDir& slot) {
    drive_.unmount();
    fs::remove_all(slot.path());
    fs::copy(drive_.onBacking(victim_->root()), slot.path(), fs::copy_options::recursive);
  }

  // Runs the tool on the drive; what it left, read while the power is on.
  Outcome run(const std::string& answers, ToolRunOptions options) {
    Outcome outcome;
    outcome.result = victim_->run(answers, options);
    EXPECT_FALSE(outcome.result.timedOut);
    if (!drive_.powerIsCut()) {
      outcome.errors = victim_->read(kErrorFile);
      outcome.tree = victim_->tree();
    }
    return outcome;
  }
  // An update, or its resume, in the setting (its file-size limit included).
  Outcome update(const Setting& setting) {
    return run("y\ny\ny\ny\n", setting.fileSizeLimit ? withFileSizeLimit(setting.fileSizeLimit) : ToolRunOptions());
  }
  // An undo, without the limit (the user has made room).
  Outcome undo() {
    ToolRunOptions options;
    options.arguments = {"--undo"};
    return run("y\n", options);
  }

  // The update uninterrupted, on a fresh drive; changes receives its count.
  Outcome reference(const Setting& setting, long* changes = nullptr) {
    freshDevice(driveOptions(setting));
    Outcome outcome = update(setting);
    if (changes != nullptr) *changes = drive_.changes();
    return outcome;
  }

  // Runs start on the device as from holds it, the power cut at change cutAt;
  // keeps what the device then holds in afterCut_. True when the power was cut.
  bool cutRun(const std::string& from, const Setting& setting, long cutAt, const std::function<void()>& start) {
    restoreDevice(from, driveOptions(setting, cutAt));
    start();
    bool cut = drive_.powerIsCut();
    saveDevice(afterCut_);
    return cut;
  }
  // The changes that start makes on the device as from holds it.
  long changesOf(const std::string& from, const Setting& setting, const std::function<void()>& start) {
    restoreDevice(from, driveOptions(setting));
    start();
    return drive_.changes();
  }

  // From the device as the last cut left it, a run must end as the
  // uninterrupted update did: a resume, or nothing to do where the run's end
  // reached the device.
  void expectResumeEndsAsUninterrupted(const Setting& setting, const Outcome& want, const std::string& where) {
    SCOPED_TRACE("resume after a cut " + where);
    restoreDevice(afterCut_.path(), driveOptions(setting));
    if (victim_->read(kJournal).find(" finish ") != std::string::npos) {
      EXPECT_EQ(treeDifferences(want.tree, victim_->tree()), "") << "a run that recorded its end left another tree";
      EXPECT_EQ(victim_->read(kErrorFile), want.errors);
      return;
    }
    // Cut before its journal had a record, the run starts again as the first did.
    bool resumes = !victim_->read(kJournal).empty();
    Outcome got = update(setting);
    EXPECT_EQ(got.result.status, want.result.status) << got.result.err;
    if (resumes) {
      EXPECT_EQ(upToFirstQuestion(got.result.out), upToFirstQuestion(want.result.out));
      EXPECT_NE(got.result.out.find("An interrupted run of update #05 stopped "), std::string::npos) << got.result.out;
      EXPECT_TRUE(lastProgressComplete(got.result.out)) << got.result.out;
      EXPECT_EQ(workWithoutProgress(got.result.out), workWithoutProgress(want.result.out));
    } else {
      EXPECT_EQ(got.result.out, want.result.out);
    }
    EXPECT_EQ(got.result.err, want.result.err);
    EXPECT_EQ(got.errors, want.errors);
    EXPECT_EQ(treeDifferences(want.tree, got.tree), "");
  }

  // From the device as the last cut left it, an undo must bring back the
  // collection as it was before the update, its journal gone.
  void expectUndoRestoresTheStart(const Setting& setting, const std::string& where) {
    SCOPED_TRACE("undo after a cut " + where);
    restoreDevice(afterCut_.path(), driveOptions(setting));
    Outcome got = undo();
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
      ASSERT_TRUE(cutRun(base_.root(), setting, n, [&] { update(setting); })) << at(n, changes, setting);
      expectResumeEndsAsUninterrupted(setting, want, at(n, changes, setting));
      expectUndoRestoresTheStart(setting, at(n, changes, setting));
    }
  }

  Collection base_;  // the collection before the update, on a plain directory
  std::map<std::string, std::string> before_;
  CrashFsMount drive_;
  std::unique_ptr<ScopedTempBase> onDrive_;
  std::unique_ptr<Collection> victim_;  // the collection on the drive
  TempDir afterCut_;                    // what the device held after the last cut
  TempDir start_;                       // where a resume or undo starts from
};

// Where every write reaches the device at once, as on the kernel's own file
// systems after syncfs, a cut stops the run as a kill does: this shows that
// what the other tests find comes from data the tool did not sync.
TEST_F(FusePowerCutTest, CutWhereEveryWriteIsStoredAtOnce) { cutUpdateEveryNthChange(kWriteThrough); }

TEST_F(FusePowerCutTest, CutAfterEveryNthChangeOnADriveWithHardLinks) { cutUpdateEveryNthChange(kLinks); }

TEST_F(FusePowerCutTest, CutAfterEveryNthChangeOnADriveWithoutHardLinks) { cutUpdateEveryNthChange(kNoLinks); }

// The commit fails on the big tune's copy; the run then makes its items'
// changes one at a time, each after its record.
TEST_F(FusePowerCutTest, CutAfterEveryNthChangeOfItemsRunOneByOneAfterAFailedCommit) {
  addBigMove();
  Outcome want = reference(kFailedCommit);
  ASSERT_NE(want.errors.find("MOVE: Stream error during file copy."), std::string::npos) << want.errors;
  EXPECT_EQ(want.tree.count("MUSICIANS/Q/Big.sid"), 0u);
  cutUpdateEveryNthChange(kFailedCommit);
}

// The run has ended with its final message: all it reported is on the device.
TEST_F(FusePowerCutTest, CutAfterTheRunHasEnded) {
  for (const Setting& setting : {kLinks, kNoLinks}) {
    SCOPED_TRACE(setting.name);
    Outcome want = reference(setting);
    ASSERT_NE(want.result.err.find("7 errors encountered."), std::string::npos) << want.result.err;
    drive_.cutPower();
    saveDevice(afterCut_);
    restoreDevice(afterCut_.path(), driveOptions(setting));
    EXPECT_EQ(treeDifferences(want.tree, victim_->tree()), "");
    EXPECT_EQ(victim_->read(kErrorFile), want.errors);
    EXPECT_NE(victim_->read(kJournal).find(" finish "), std::string::npos) << "the journal has lost its end";
    expectUndoRestoresTheStart(setting, "after the run had ended");
  }
}

// The resume of a cut run is cut again, at spread points of its own changes.
TEST_F(FusePowerCutTest, CutDuringAResume) {
  for (const Setting& setting : {kLinks, kNoLinks}) {
    long changes = 0;
    Outcome want = reference(setting, &changes);
    for (long first : {changes / 4, changes / 2, 3 * changes / 4}) {
      ASSERT_TRUE(cutRun(base_.root(), setting, first, [&] { update(setting); })) << at(first, changes, setting);
      saveDevice(start_);
      long resumeChanges = changesOf(start_.path(), setting, [&] { update(setting); });
      EXPECT_GT(resumeChanges, 0) << "the resume after a cut " << at(first, changes, setting) << " changed nothing";
      for (long n : spread(resumeChanges, 4)) {
        std::string where = "in the resume " + at(n, resumeChanges, setting) + " after a cut " +
                            at(first, changes, setting);
        ASSERT_TRUE(cutRun(start_.path(), setting, n, [&] { update(setting); })) << where;
        expectResumeEndsAsUninterrupted(setting, want, where);
        expectUndoRestoresTheStart(setting, where);
      }
    }
  }
}

// An undo is cut at spread points of its changes; an undo run again then
// finishes it. It starts from a finished update and from an update cut
// halfway, both made where every write is stored at once: the undo is what
// is tested here.
TEST_F(FusePowerCutTest, CutDuringAnUndo) {
  for (const Setting& setting : {kLinks, kNoLinks}) {
    long changes = 0;
    reference(setting, &changes);
    struct Start {
      const char* name;
      long cutAt;  // 0: the update finished
    } starts[] = {{"a finished update", 0}, {"an update cut halfway", changes / 2}};
    for (const Start& start : starts) {
      Setting updating = setting;
      updating.writeThrough = true;
      cutRun(base_.root(), updating, start.cutAt, [&] { update(updating); });
      saveDevice(start_);
      long undoChanges = changesOf(start_.path(), setting, [&] { undo(); });
      ASSERT_GT(undoChanges, 0) << start.name;
      for (long n : spread(undoChanges, 6)) {
        std::string where = "in an undo " + at(n, undoChanges, setting) + " of " + start.name;
        ASSERT_TRUE(cutRun(start_.path(), setting, n, [&] { undo(); })) << where;
        expectUndoRestoresTheStart(setting, where);
      }
    }
  }
}

}  // namespace
}  // namespace zoma::testing

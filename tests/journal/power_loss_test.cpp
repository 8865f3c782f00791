// A power loss at every change of an update, on a disk that drops what was not
// synced (testing/mem_disk.h). After each, running the tool again must give
// exactly the uninterrupted run's exit status, error file and tree, and
// --undo exactly the tree before the run. Every run is the real program
// (runUpdate) in a process of its own, forked, so that its exit ends only it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "journal/journal_format.h"
#include "testing/archive_builder.h"
#include "testing/collection.h"
#include "testing/mem_disk.h"
#include "testing/mixed_collection.h"
#include "testing/sid_image.h"
#include "testing/temp_dir.h"

namespace zoma::testing {
namespace {

using Tree = std::map<std::string, std::string>;

struct Outcome {
  int status = -1;
  Tree tree;
  long syncs = 0;  // of every kind, made by the run
};

// The collection as the user sees it: every entry below /main but the
// journal directory, whose kept files a resumed run numbers its own way.
void walk(Disk& disk, const std::string& dir, Tree& tree) {
  NameCollector names;
  disk.listDirectory(dir.c_str(), names);
  for (const std::string& name : names.names) {
    std::string path = dir + "/" + name;
    if (path == "/main/.zoma-journal") continue;
    if (disk.isListable(path.c_str())) {
      tree[path + "/"] = "";
      walk(disk, path, tree);
    } else {
      std::string bytes;
      tree[path] = readWholeFile(disk, path.c_str(), bytes) ? bytes : "(unreadable)";
    }
  }
}

Tree collectionTree(Disk& disk) {
  Tree tree;
  walk(disk, "/main", tree);
  return tree;
}

void putOutcome(std::ostream& out, const Outcome& outcome) {
  out << outcome.status << '\n' << outcome.syncs << '\n' << outcome.tree.size() << '\n';
  for (const auto& [path, bytes] : outcome.tree) out << path << '\n' << bytes.size() << '\n' << bytes;
}

Outcome getOutcome(std::istream& in) {
  Outcome outcome;
  std::size_t entries = 0;
  in >> outcome.status >> outcome.syncs >> entries;
  in.get();
  for (std::size_t i = 0; i < entries && in; ++i) {
    std::string path;
    std::size_t size = 0;
    std::getline(in, path);
    in >> size;
    in.get();
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    outcome.tree[path] = bytes;
  }
  return outcome;
}

// The disk and file whose outcome a forked run writes when its process ends.
MemDisk* outcomeDisk = nullptr;
std::string* outcomePath = nullptr;

void writeOutcome(int status, void*) {
  if (outcomeDisk == nullptr) return;
  std::ofstream out(*outcomePath, std::ios::binary);
  putOutcome(out, {status, collectionTree(*outcomeDisk), outcomeDisk->syncCount()});
}

// Runs the tool on disk in a child process, with answers on its standard
// input, and returns how it ended and the tree it left. beforeRun runs in the
// child first.
Outcome runInChild(MemDisk& disk, const std::vector<std::string>& arguments, const std::string& answers,
                   const std::function<void()>& beforeRun = {}) {
  TempDir dir;
  writeFile(dir / "answers", answers);
  std::string result = dir / "outcome";
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen((dir / "answers").c_str(), "r", stdin) || !std::freopen("/dev/null", "w", stdout) ||
        !std::freopen("/dev/null", "w", stderr))
      ::_exit(99);
    outcomeDisk = &disk;
    outcomePath = new std::string(result);
    ::on_exit(writeOutcome, nullptr);
    if (beforeRun) beforeRun();
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(::strdup(argument.c_str()));
    argv.push_back(nullptr);
    RunEnvironment environment;
    environment.disk = &disk;
    environment.workingDirectory = "/main/update";
    environment.systemServices = false;
    // Groups of three items: every kind of group boundary within a short script.
    environment.groups.items = 3;
    environment.groups.duration = std::chrono::hours(1);
    std::exit(runUpdate(static_cast<int>(arguments.size()), argv.data(), environment));
  }
  int waited = 0;
  ::waitpid(pid, &waited, 0);
  std::ifstream in(result, std::ios::binary);
  if (!in) return {};
  return getOutcome(in);
}

// Puts a collection built in a real directory onto a crash disk, under /main.
void load(const Collection& collection, MemDisk& disk) {
  disk.addDirectory("/main/update");
  for (const auto& [path, bytes] : collection.tree()) {
    if (path.ends_with("/")) disk.addDirectory("/main/" + path.substr(0, path.size() - 1));
    else disk.addFile("/main/" + path, bytes);
  }
}

bool journalFinished(MemDisk& disk) {
  std::string text, problem;
  Journal journal;
  return readWholeFile(disk, "/main/.zoma-journal/journal", text) && decodeJournal(text, journal, problem) &&
         journal.finished();
}

std::string differences(const Outcome& got, const Outcome& wanted) {
  std::string text;
  if (got.status != wanted.status)
    text += " status " + std::to_string(got.status) + " instead of " + std::to_string(wanted.status) + ";";
  for (const auto& [path, bytes] : got.tree) {
    auto other = wanted.tree.find(path);
    if (other == wanted.tree.end()) text += " extra " + path + ";";
    else if (other->second != bytes) text += " changed " + path + ";";
  }
  for (const auto& [path, bytes] : wanted.tree) {
    if (got.tree.find(path) == got.tree.end()) text += " missing " + path + ";";
  }
  return text;
}

struct CrashPlan {
  CrashModel model;
  int every;                        // a crash after every this many changes
  std::vector<std::uint64_t> seeds;  // images taken at each
};

// The drive the runs are made on.
struct Drive {
  MemDiskTraits traits;
  SyncReach kind = SyncReach::kWholeFileSystem;
  // Faults of the interrupted run and of the uninterrupted one alike; none
  // in crash images, where the run is resumed or undone.
  std::function<MemDisk::Fault()> faults;
};

// The drive of FAT and exFAT: no second names for a file, names in other
// letter case are one.
MemDiskTraits fatTraits() {
  MemDiskTraits fat;
  fat.hardLinks = false;
  fat.renameNoReplace = false;
  fat.permissionBits = false;
  fat.caseFolding = true;
  return fat;
}

// Fails the creation of the second new file of the run's first group commit,
// as a full drive would: the group is taken back and run again with each
// change made at once, and so is the rest of the run.
MemDisk::Fault failingCommit() {
  auto seen = std::make_shared<int>(0);
  return [seen](const std::string& call, const std::string& path) {
    bool staged = call == "createFile" && path.find("/.zoma-journal/new-") != std::string::npos;
    return staged && ++*seen == 2 ? FsError::kNoSpace : FsError::kNone;
  };
}

// Fails the first sync of a new file staged in the journal directory, as a
// drive that loses the connection to its device would: on a FUSE drive,
// where each staged file is synced itself, the group fails in the middle of
// storing its first step, and the run goes on change by change.
MemDisk::Fault failingSync() {
  auto seen = std::make_shared<int>(0);
  return [seen](const std::string& call, const std::string& path) {
    bool staged = (call == "sync" || call == "syncFile") && path.find("/.zoma-journal/new-") != std::string::npos;
    return staged && ++*seen == 1 ? FsError::kIo : FsError::kNone;
  };
}

// After a crash at one point: the outcome of running again and of undoing,
// compared with those wanted; one line per difference into report.
// The run is started with command, and started again with it after a crash.
void checkCrash(MemDisk& image, MemDisk& imageForUndo, const Outcome& uninterrupted, const Tree& before,
                const std::string& where, const std::vector<std::string>& command, std::ofstream& report) {
  if (journalFinished(image)) {
    // The run had ended: the tree must be its result already.
    std::string diff = differences({uninterrupted.status, collectionTree(image)}, uninterrupted);
    if (!diff.empty()) report << where << " finished, tree:" << diff << "\n";
  } else {
    Outcome resumed = runInChild(image, command, "y\ny\ny\n");
    std::string diff = differences(resumed, uninterrupted);
    if (!diff.empty()) report << where << " resume:" << diff << "\n";
  }
  Outcome undone = runInChild(imageForUndo, {"zoma-update", "--undo"}, "y\n");
  std::string diff = differences({0, undone.tree}, {0, before});
  if (!diff.empty() || (undone.status != 0 && undone.status != 1))
    report << where << " undo (status " << undone.status << "):" << diff << "\n";
  report << "checked\n";
}

// What to do with the images of one crash: write a line per wrong outcome,
// and "checked", to report.
using CrashCheck = std::function<void(MemDisk& image, MemDisk& imageForUndo, const std::string& where,
                                      std::ofstream& report)>;

// Runs command on disk (in a child) and, after every plan.every-th change
// that trigger accepts, hands crash images to check, each crash in a
// process of its own; returns the wrong lines and counts "checked" ones.
std::string crashEach(MemDisk& disk, const std::vector<std::string>& command, const std::string& answers,
                      const CrashPlan& plan, const std::function<bool()>& trigger, const CrashCheck& check,
                      int& checked) {
  TempDir dir;
  const std::string reportPath = dir / "report";
  runInChild(disk, command, answers, [&] {
    disk.onChange([&] {
      long change = disk.changeCount();
      if (change % plan.every != 0 || !trigger()) return;
      std::fflush(nullptr);
      pid_t pid = ::fork();
      if (pid != 0) {
        ::waitpid(pid, nullptr, 0);
        return;
      }
      outcomeDisk = nullptr;
      {
        std::ofstream report(reportPath, std::ios::app);
        for (std::uint64_t seed : plan.seeds) {
          std::unique_ptr<MemDisk> image = disk.crashImage(plan.model, seed);
          std::unique_ptr<MemDisk> imageForUndo = disk.crashImage(plan.model, seed);
          check(*image, *imageForUndo, "change " + std::to_string(change) + " seed " + std::to_string(seed), report);
        }
      }
      ::_exit(0);
    });
  });
  std::string text = exists(reportPath) ? readFile(reportPath) : std::string();
  std::string wrong;
  checked = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line == "checked") ++checked;
    else wrong += line + "\n";
  }
  return wrong;
}

// Crashes the run of the update on initial at the points plan names, and
// returns one line per wrong outcome; checked counts the points.
std::string crashEverywhere(const Collection& collection, const CrashPlan& plan, const Drive& drive, int& checked,
                            int& status, const std::vector<std::string>& command = {"zoma-update"}) {
  MemDisk reference(drive.traits, drive.kind), crashed(drive.traits, drive.kind), initial(drive.traits, drive.kind);
  load(collection, reference);
  load(collection, crashed);
  load(collection, initial);
  if (drive.faults) {
    reference.failWhen(drive.faults());
    crashed.failWhen(drive.faults());
  }
  const Tree before = collectionTree(initial);
  const Outcome uninterrupted = runInChild(reference, command, "y\n");
  status = uninterrupted.status;
  return crashEach(
      crashed, command, "y\n", plan, [] { return true; },
      [&](MemDisk& image, MemDisk& imageForUndo, const std::string& where, std::ofstream& report) {
        checkCrash(image, imageForUndo, uninterrupted, before, where, command, report);
      },
      checked);
}

// Cuts the power once in the run (at its change cutAt), or once it has
// written its finish (cutAt 0), and then after every change of what comes
// next on that image: a resume (cutAt > 0), or an undo. After each second
// cut, running the same again must still give the uninterrupted outcome, or
// the tree before the run.
std::string crashTwice(const Collection& collection, const Drive& drive, long cutAt, const CrashPlan& plan,
                       int& checked) {
  MemDisk reference(drive.traits, drive.kind), crashed(drive.traits, drive.kind), initial(drive.traits, drive.kind);
  load(collection, reference);
  load(collection, crashed);
  load(collection, initial);
  const Tree before = collectionTree(initial);
  const std::vector<std::string> update = {"zoma-update"};
  const Outcome uninterrupted = runInChild(reference, update, "y\n");
  bool cut = false;
  auto firstCut = [&] {
    if (cut) return false;
    cut = cutAt > 0 ? crashed.changeCount() == cutAt : journalFinished(crashed);
    return cut;
  };
  int outer = 0;
  std::string wrong = crashEach(crashed, update, "y\n", {plan.model, 1, {plan.seeds.front()}}, firstCut,
                                [&](MemDisk& image, MemDisk&, const std::string& where, std::ofstream& report) {
    bool resuming = cutAt > 0;
    std::vector<std::string> next = resuming ? update : std::vector<std::string>{"zoma-update", "--undo"};
    int inner = 0;
    std::string lines = crashEach(image, next, resuming ? "y\ny\ny\n" : "y\n", plan, [] { return true; },
                                  [&](MemDisk& again, MemDisk& againForUndo, const std::string& at,
                                      std::ofstream& innerReport) {
      std::string place = where + ", then " + (resuming ? "resume " : "undo ") + at;
      if (resuming) {
        checkCrash(again, againForUndo, uninterrupted, before, place, update, innerReport);
        return;
      }
      Outcome undone = runInChild(again, {"zoma-update", "--undo"}, "y\n");
      std::string diff = differences({0, undone.tree}, {0, before});
      if (!diff.empty()) innerReport << place << " undo again (status " << undone.status << "):" << diff << "\n";
      innerReport << "checked\n";
    }, inner);
    report << lines;
    for (int i = 0; i < inner; ++i) report << "checked\n";
  }, outer);
  checked = outer;
  return wrong;
}

// An update without errors: its finish files the script and empties update/.
void buildCleanCollection(const Collection& c) {
  SidImage tune;
  tune.name = "Old";
  tune.data = std::string(600, 'o');
  c.write("MUSICIANS/A/Ann/Keep.sid", tune.bytes());
  c.write("MUSICIANS/A/Ann/Gone.sid", "gone");
  c.write("MUSICIANS/B/Bo/One.sid", tune.bytes());
  c.write("MUSICIANS/B/Bo/Two.sid", tune.bytes());
  c.write("update/New.sid", tune.bytes());
  c.write("update/Keep.sid", "newer");
  c.script(5,
           "MKDIR\nMUSICIANS/C\nMUSICIANS/C/Cy\nMOVE\nupdate/New.sid\nmusicians/c/cy/\nmusicians/b/bo\n"
           "musicians/c/cy/\nREPLACE\nupdate/keep.sid\nmusicians/a/ann/keep.sid\nDELETE\nmusicians/a/ann/gone.sid\n"
           "TITLE\nmusicians/c/cy/new.sid\nNew Title\nmusicians/c/cy/one.sid\nOne\n");
}

// A preview writes nothing, so it has nothing to store: it makes no sync,
// whereas a run makes a few (three a group), however many items it holds.
TEST(PowerLossSyncTest, APreviewMakesNoSyncAndARunFewPerGroup) {
  Collection collection;
  buildMixedCollection(collection);
  MemDisk previewed, updated;
  load(collection, previewed);
  load(collection, updated);
  const Tree before = collectionTree(previewed);
  Outcome preview = runInChild(previewed, {"zoma-update", "--dry-run"}, "y\n");
  EXPECT_EQ(preview.status, 0);
  EXPECT_EQ(preview.syncs, 0);
  EXPECT_EQ(preview.tree, before);
  Outcome run = runInChild(updated, {"zoma-update"}, "y\n");
  EXPECT_EQ(run.status, 255);
  EXPECT_GT(run.syncs, 0);
  // Groups of three items here: the script's 30-odd items make some ten
  // groups; a sync per item would make more than 30.
  EXPECT_LE(run.syncs, 3 * 14 + 2);
}

class PowerLossTest : public ::testing::TestWithParam<bool> {};

TEST_P(PowerLossTest, EveryChangeUnderKeptNamesIsResumedAndUndoneExactly) {
  Collection collection;
  if (GetParam()) buildMixedCollection(collection);
  else buildCleanCollection(collection);
  int checked = 0, status = -1;
  EXPECT_EQ(crashEverywhere(collection, {CrashModel::kNamesKept, 1, {0}}, Drive{}, checked, status), "");
  EXPECT_EQ(status, GetParam() ? 255 : 0);
  EXPECT_GT(checked, 20);
}

TEST_P(PowerLossTest, SampledChangesWithLostNamesAreResumedAndUndoneExactly) {
  Collection collection;
  if (GetParam()) buildMixedCollection(collection);
  else buildCleanCollection(collection);
  int checked = 0, status = -1;
  EXPECT_EQ(crashEverywhere(collection, {CrashModel::kNamesMayBeLost, 7, {11, 12, 13}}, Drive{}, checked, status), "");
  EXPECT_EQ(status, GetParam() ? 255 : 0);
  EXPECT_GT(checked, 10);
}

// A drive without second names for a file that treats names in other letter
// case as one (FAT, exFAT): old files are copied or moved into the journal.
TEST(PowerLossFatTest, EveryChangeUnderKeptNamesIsResumedAndUndoneExactly) {
  Collection collection;
  buildMixedCollection(collection);
  int checked = 0, status = -1;
  EXPECT_EQ(crashEverywhere(collection, {CrashModel::kNamesKept, 1, {0}}, Drive{fatTraits(), SyncReach::kWholeFileSystem, {}}, checked, status), "");
  EXPECT_EQ(status, 255);
  EXPECT_GT(checked, 20);
}

// The clean update as its archive brings it, to a collection whose update/
// holds only the readme of the update before (in other letter case): the
// unpacking is a change of the run's first group, so a crash anywhere, the
// unpacking's included, is resumed by the same command or undone exactly,
// the old readme back in its place.
std::string archiveOfCleanUpdate(Collection& collection, const TempDir& dir) {
  std::vector<ArchiveSpec> entries;
  for (const char* name : {"Update05.zom", "New.sid", "Keep.sid"})
    entries.push_back(fileEntry(name, collection.read(std::string("update/") + name)));
  entries.push_back(fileEntry("Readme.1st", "update 5's readme"));
  collection.remove("update");
  collection.write("update/readme.1st", "update 4's readme");
  std::string archive = dir / "Update05.zip";
  writeFile(archive, buildArchive(ArchiveFormat::kZip, entries));
  return archive;
}

TEST(PowerLossArchiveTest, EveryChangeUnderKeptNamesIsResumedAndUndoneExactly) {
  Collection collection;
  buildCleanCollection(collection);
  TempDir dir;
  std::string archive = archiveOfCleanUpdate(collection, dir);
  int checked = 0, status = -1;
  EXPECT_EQ(crashEverywhere(collection, {CrashModel::kNamesKept, 1, {0}}, Drive{}, checked, status, {"zoma-update", archive}),
            "");
  EXPECT_EQ(status, 0);
  EXPECT_GT(checked, 20);
}

TEST(PowerLossArchiveTest, SampledChangesWithLostNamesAreResumedAndUndoneExactly) {
  Collection collection;
  buildCleanCollection(collection);
  TempDir dir;
  std::string archive = archiveOfCleanUpdate(collection, dir);
  int checked = 0, status = -1;
  EXPECT_EQ(crashEverywhere(collection, {CrashModel::kNamesMayBeLost, 5, {31, 32}}, Drive{}, checked, status,
                            {"zoma-update", archive}),
            "");
  EXPECT_EQ(status, 0);
  EXPECT_GT(checked, 10);
}

INSTANTIATE_TEST_SUITE_P(Updates, PowerLossTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Mixed" : "Clean"; });

}  // namespace
}  // namespace zoma::testing

namespace zoma::testing {
namespace {

// A FUSE driver (exfat-fuse, ntfs-3g, fusefat): a sync of the whole file
// system stores nothing, only a sync of a file its data and of a directory
// its entries; names are lost unless their directory was synced.
struct FuseCase {
  const char* name;
  bool hardLinks;      // without: FAT's and exFAT's traits
  // Faults of the run, or null: the first group's commit fails, and the
  // per-change path runs.
  MemDisk::Fault (*faults)();
};

// A power cut after every change of the mixed update.
void crashMixedUpdate(const FuseCase& fuse) {
  Collection collection;
  buildMixedCollection(collection);
  Drive drive{fuse.hardLinks ? MemDiskTraits{} : fatTraits(), SyncReach::kEachFile, {}};
  if (fuse.faults != nullptr) drive.faults = fuse.faults;
  int checked = 0, status = -1;
  EXPECT_EQ(crashEverywhere(collection, {CrashModel::kNamesMayBeLost, 1, {41}}, drive, checked, status), "");
  EXPECT_EQ(status, 255);
  EXPECT_GT(checked, 20);
}

// A power cut after every change of the clean update, under two seeds.
void crashCleanUpdate(const FuseCase& fuse) {
  Collection collection;
  buildCleanCollection(collection);
  Drive drive{fuse.hardLinks ? MemDiskTraits{} : fatTraits(), SyncReach::kEachFile, {}};
  if (fuse.faults != nullptr) drive.faults = fuse.faults;
  int checked = 0, status = -1;
  EXPECT_EQ(crashEverywhere(collection, {CrashModel::kNamesMayBeLost, 1, {51, 52}}, drive, checked, status), "");
  EXPECT_EQ(status, 0);
  EXPECT_GT(checked, 20);
}

std::string caseName(const ::testing::TestParamInfo<FuseCase>& info) { return info.param.name; }

class PowerLossFuseTest : public ::testing::TestWithParam<FuseCase> {};

TEST_P(PowerLossFuseTest, EveryChangeIsResumedAndUndoneExactly) { crashMixedUpdate(GetParam()); }

TEST_P(PowerLossFuseTest, TheCleanUpdateIsResumedAndUndoneExactlyWithNamesKeptOrLost) { crashCleanUpdate(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Drives, PowerLossFuseTest,
                         ::testing::Values(FuseCase{"Links", true, nullptr}, FuseCase{"NoLinks", false, nullptr},
                                           FuseCase{"LinksFailingCommit", true, failingCommit},
                                           FuseCase{"NoLinksFailingCommit", false, failingCommit}),
                         caseName);

// The first group's commit fails in a sync of its first step. The
// subdirectory of the journal directory that the given-up group made must
// still be stored as an entry of the journal directory, by the per-change
// path (which finds it there) or by the next group's commit, so that a power
// cut cannot take it, and the old versions kept in it, away.
class PowerLossFuseSyncTest : public ::testing::TestWithParam<FuseCase> {};

TEST_P(PowerLossFuseSyncTest, EveryChangeIsResumedAndUndoneExactly) { crashMixedUpdate(GetParam()); }

TEST_P(PowerLossFuseSyncTest, TheCleanUpdateIsResumedAndUndoneExactlyWithNamesKeptOrLost) {
  crashCleanUpdate(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Drives, PowerLossFuseSyncTest,
                         ::testing::Values(FuseCase{"LinksFailingSync", true, failingSync},
                                           FuseCase{"NoLinksFailingSync", false, failingSync}),
                         caseName);

}  // namespace
}  // namespace zoma::testing

namespace zoma::testing {
namespace {

// A second power cut while a resume or an undo runs, after every one of its
// changes, on both kinds of drive.
class PowerLossAgainTest : public ::testing::TestWithParam<SyncReach> {};

// A kernel file system keeps its names in the order they were made (ext4's
// journal); a FUSE driver keeps those of the directories it synced.
CrashModel modelOf(SyncReach drive) {
  return drive == SyncReach::kEachFile ? CrashModel::kNamesMayBeLost : CrashModel::kNamesKept;
}

TEST_P(PowerLossAgainTest, AResumeCutAtEveryChangeIsResumedAgain) {
  Collection collection;
  buildMixedCollection(collection);
  int checked = 0;
  EXPECT_EQ(crashTwice(collection, Drive{{}, GetParam(), {}}, 60, {modelOf(GetParam()), 1, {61}}, checked), "");
  EXPECT_GT(checked, 20);
}

TEST_P(PowerLossAgainTest, AnUndoCutAtEveryChangeIsUndoneAgain) {
  Collection collection;
  buildMixedCollection(collection);
  int checked = 0;
  EXPECT_EQ(crashTwice(collection, Drive{fatTraits(), GetParam(), {}}, 0, {modelOf(GetParam()), 1, {71}}, checked), "");
  EXPECT_GT(checked, 20);
}

INSTANTIATE_TEST_SUITE_P(Drives, PowerLossAgainTest,
                         ::testing::Values(SyncReach::kWholeFileSystem, SyncReach::kEachFile),
                         [](const ::testing::TestParamInfo<SyncReach>& info) {
                           return info.param == SyncReach::kEachFile ? "Fuse" : "Kernel";
                         });

}  // namespace
}  // namespace zoma::testing

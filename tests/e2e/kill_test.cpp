// Updates killed with SIGKILL, or interrupted with SIGINT, just before a
// chosen change of the file system, counted inside the tool's process
// (testing/counted_kill.h), so that every stop lands where the test says on a
// quiet machine and on a busy one: at every change of a small update, at
// changes spread over a larger one, on a plain directory and on exFAT and
// FAT32 images. After every stop, each tune of the original collection must
// exist, byte for byte in its old or its new form, at its old or its new
// place, and no file under a real name may be partial. Then a run of the tool
// resumes the update and must end exactly as an uninterrupted run (status,
// tree, error file), and --undo, of the stopped run and (at a sample of the
// points) of the resumed one, must bring back the collection as it was before
// the run, the latter with the same summary as the undo of an uninterrupted
// run. Some items fail, so the error file is part of every comparison.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "collection_model.h"
#include "testing/collection.h"
#include "testing/counted_kill.h"
#include "testing/mounted_image.h"
#include "testing/pp20_encoder.h"
#include "testing/sid_image.h"
#include "update_script.h"

namespace zoma::testing {
namespace {

namespace fs = std::filesystem;

std::string tunePath(int i) {
  return "MUSICIANS/" + std::string(1, static_cast<char>('A' + i % 8)) + "/Composer_" + std::to_string(i % 40) +
         "/Tune_" + std::to_string(i) + ".sid";
}

std::string tuneBytes(int i, const std::string& variant) {
  SidImage tune;
  tune.name = variant + " " + std::to_string(i);
  tune.songs = static_cast<std::uint16_t>(1 + i % 5);
  tune.data = std::string(static_cast<size_t>(600 + (i * 37) % 1800), static_cast<char>(i));
  tune.loadAddress = 0;
  tune.dataLoadAddress = 0x1000;
  return tune.bytes();
}

// Tune i's path as the script writes it: every third one in small letters.
std::string writtenPath(int i) {
  std::string written = tunePath(i);
  for (char& c : written) c = (i % 3 == 0) ? static_cast<char>(std::tolower(c)) : c;
  return written;
}

// The item that changes tune i (with either separator in front).
std::string itemFor(int i) {
  std::string written = std::string(i % 2 ? "\\" : "/").append(writtenPath(i));
  static const char* edits[] = {
      "TITLE\n%\nNew title\n",       "AUTHOR\n%\nNew author\n",     "RELEASED\n%\n2026 Kill\n",
      "CREDITS\n%\n*\nBoth\n*\n",    "SPEED\n%\n1F\n",              "SONGS\n%\n3,2\n",
      "INITPLAY\n%\n1000,1003\n",    "MUSPLAYER\n%\n1\n",           "PLAYSID\n%\n1\n",
      "CLOCK\n%\nNTSC\n",            "SIDMODEL\n%\n8580\n",         "FREEPAGES\n%\nC0,10\n",
      "FLAGS\n%\n0\n1\nPAL\n6581\n", "FIXLOAD\n%\n",
  };
  int kind = i % 17;
  if (kind < 14) {
    std::string item = edits[kind];
    return item.replace(item.find('%'), 1, written);
  }
  if (kind == 14) return "MOVE\n" + written + "\nmoved/m" + std::to_string(i % 7) + "/\n";
  if (kind == 15) return "REPLACE\nupdate/r" + std::to_string(i) + ".sid\n" + written + "\n";
  return "DELETE\n" + written + "\n";
}

// Every kind of item for `tunes` tunes, one item a tune, and now and then a
// DELETE of a tune that is not there (a record in the error file).
void buildCollection(const Collection& c, int tunes) {
  c.write("DOCUMENTS/Update04.zom", "");
  std::string script = "#PreviousVersion: 5.2\n#ResultingVersion: 5.3\nMKDIR\nmoved\n";
  for (int k = 0; k < 7; ++k) script += "moved/m" + std::to_string(k) + "\n";
  for (int i = 0; i < tunes; ++i) {
    std::string bytes = tuneBytes(i, "Old");
    c.write(tunePath(i), i % 25 == 0 ? packPP20(bytes, i % 5) : bytes);
    if (i % 17 == 15) c.write("update/r" + std::to_string(i) + ".sid", tuneBytes(i, "Replacement"));
    script += itemFor(i);
    if (i % 150 == 7) script += "DELETE\nmusicians/missing/gone" + std::to_string(i) + ".sid\n";
  }
  c.write("update/Update05.zom", script);
}

int missingTuneRecords(int tunes) { return (tunes - 7 + 149) / 150; }

// Copies by hard links: the tool never writes into an existing file (copies and
// saves go to new files renamed into place), so the base stays as it was; a
// write in place would show up as damage in every later check. File systems
// without hard links (FAT, exFAT) get whole copies, file by file: fusefat
// refuses the calls that copy a file's attributes.
void copyTree(const std::string& from, const std::string& to, bool hardLinks) {
  fs::remove_all(to);
  if (hardLinks) {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::create_hard_links);
    return;
  }
  makeDirs(to);
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    std::string target = to + "/" + entry.path().lexically_relative(from).string();
    if (entry.is_directory()) makeDirs(target);
    else writeFile(target, readFile(entry.path().string()));
  }
}

// A copy of c for a run that appends to the error file and the journal: those
// two are copied whole, so that they are not shared with c.
void copyForRun(const Collection& c, const Collection& to, bool hardLinks) {
  copyTree(c.root(), to.root(), hardLinks);
  for (std::string file : {std::string("update/Errors05.zom"), std::string("update/Errors62.zom"),
                           std::string(kJournalDir) + "/journal"}) {
    if (!to.has(file)) continue;
    std::string bytes = to.read(file);
    to.remove(file);
    to.write(file, bytes);
  }
}

// The entries in which tree differs from expected, one line each; empty when
// they are equal.
std::string treeDifferences(const std::map<std::string, std::string>& tree,
                            const std::map<std::string, std::string>& expected) {
  std::string text;
  for (const auto& [path, bytes] : expected) {
    auto other = tree.find(path);
    if (other == tree.end()) text += "missing: " + path + "\n";
    else if (other->second != bytes) text += "other bytes: " + path + "\n";
  }
  for (const auto& [path, bytes] : tree)
    if (!expected.count(path)) text += "unexpected: " + path + "\n";
  return text;
}

// Temporary files that a stopped run left below the main directory.
int leftoverTempFiles(const Collection& c) {
  int count = 0;
  for (const auto& [path, bytes] : c.tree()) count += fs::path(path).filename().string().starts_with(".zoma-");
  return count;
}

// The lines of an undo's summary that count what it puts back and removes.
std::string undoCounts(const std::string& out) {
  std::string counts;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    if (line.starts_with("  files put back as they were: ") || line.starts_with("  directories removed: "))
      counts += line + "\n";
    at = end + 1;
  }
  return counts;
}

ToolRunOptions undoOptions() {
  ToolRunOptions undo;
  undo.arguments = {"--undo"};
  undo.timeoutSeconds = 600;
  return undo;
}

// ---------------------------------------------------------------------------
// What a stopped run may have left of each tune.

// What a finished run made of every tune of this file's own update.
struct Expectation {
  std::map<std::string, std::set<std::string>> validForms;  // path -> contents allowed
  std::vector<std::set<std::string>> mustExistSomewhere;     // for each tune: its allowed paths
};

Expectation expect(const Collection& base, const Collection& done, int tunes) {
  Expectation e;
  e.mustExistSomewhere.resize(static_cast<std::size_t>(tunes));
  for (int i = 0; i < tunes; ++i) {
    std::string path = tunePath(i);
    std::string before = base.read(path);
    std::set<std::string>& places = e.mustExistSomewhere[static_cast<std::size_t>(i)];
    e.validForms[path].insert(before);
    places.insert(path);
    int kind = i % 17;
    // A moved or replacing file takes the name as the script writes it.
    std::string newName = fs::path(writtenPath(i)).filename().string();
    if (kind == 14) {
      std::string moved = "moved/m" + std::to_string(i % 7) + "/" + newName;
      e.validForms[moved].insert(before);
      places.insert(moved);
    } else if (kind == 15) {
      std::string replaced = fs::path(path).parent_path().string() + "/" + newName;
      std::string source = "update/r" + std::to_string(i) + ".sid";
      e.validForms[replaced].insert(base.read(source));
      places.insert(replaced);
      e.validForms[source].insert(base.read(source));
    } else if (kind == 16) {
      places.clear();
    } else {
      e.validForms[path].insert(done.read(path));
    }
  }
  return e;
}

// Problems found in a stopped run's collection; empty when every tune is safe.
std::string check(const Collection& c, const Expectation& e) {
  std::string problems;
  for (const auto& [path, bytes] : c.tree()) {
    if (path.ends_with("/") || path.starts_with("update/Update05.zom") || path == "update/Errors05.zom" ||
        path.starts_with("DOCUMENTS/") || fs::path(path).filename().string().starts_with(".zoma-"))
      continue;
    auto forms = e.validForms.find(path);
    if (forms == e.validForms.end()) problems += "unexpected file " + path + "\n";
    else if (!forms->second.count(bytes)) problems += "partial or foreign content in " + path + "\n";
  }
  for (std::size_t i = 0; i < e.mustExistSomewhere.size(); ++i) {
    bool found = e.mustExistSomewhere[i].empty();
    for (const std::string& path : e.mustExistSomewhere[i]) found = found || c.has(path);
    if (!found) problems += "tune lost: " + tunePath(static_cast<int>(i)) + "\n";
  }
  return problems;
}

// ---------------------------------------------------------------------------
// Stopping a run and going on from there.

// An uninterrupted run and its undo, which every stopped run is measured by.
struct Reference {
  Collection done;           // the tree the run leaves
  ToolResult result;         // how it ended
  long changes = 0;          // what the counting library counted
  std::string undoCounts;    // the undo's summary of it
  // Every form a file took under a new name (by its path below the main
  // directory in small letters), when asked for.
  std::map<std::string, std::set<std::string>> formsAt;
};

std::string folded(std::string path) {
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return path;
}

void runReference(const Collection& base, Reference& r, Counted counted, bool hardLinks, bool traceForms = false) {
  copyTree(base.root(), r.done.root(), hardLinks);
  ToolRunOptions options;
  options.timeoutSeconds = 600;
  std::vector<Renamed> renamed;
  r.result = runCounting(r.done.updateDir(), "y\ny\n", counted, &r.changes, options, traceForms ? &renamed : nullptr);
  for (const Renamed& each : renamed) {
    fs::path path = fs::path(each.path).is_absolute() ? fs::path(each.path) : fs::path(r.done.updateDir()) / each.path;
    r.formsAt[folded(path.lexically_normal().lexically_relative(r.done.root()).string())].insert(each.bytes);
  }
  Collection undone;
  copyForRun(r.done, undone, hardLinks);
  ToolResult undo = runTool(undone.updateDir(), "y\n", undoOptions());
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_TRUE(undone.tree() == base.tree()) << "the undo of the uninterrupted run left another tree";
  r.undoCounts = undoCounts(undo.out);
  EXPECT_NE(r.undoCounts, "") << undo.out;
}

// Runs the tool in c to the stop at at; false (with a failure) when the run
// ended by itself before it.
bool stopRun(const Collection& c, const StopAt& at) {
  ToolRunOptions options = stoppedAt(at);
  options.timeoutSeconds = 600;
  ToolResult result = c.run("y\ny\ny\ny\n", options);
  EXPECT_EQ(result.status, -1) << "the run went past change " << at.change << ":\n" << result.out << result.err;
  if (at.signal == SIGINT && result.status == -1 && c.has(kJournalDir)) {
    EXPECT_TRUE(result.err.ends_with("\nThe update was interrupted: run zoma-update again to finish it, or "
                                     "zoma-update --undo to take it back.\n"))
        << result.err;
  }
  return result.status == -1;
}

// Resumes c's stopped run to its end; true when it ends as the reference did.
bool resumeToTheEnd(const Collection& c, const Reference& r, const std::string& errorsName) {
  ToolRunOptions options;
  options.timeoutSeconds = 600;
  ToolResult result = c.run("y\ny\ny\ny\n", options);
  EXPECT_EQ(result.status, r.result.status) << result.out << result.err;
  std::string differences = treeDifferences(c.tree(), r.done.tree());
  bool sameTree = differences.empty();
  EXPECT_EQ(differences, "") << "the resumed run ended with another tree:\n" << result.out << result.err;
  EXPECT_EQ(c.read("update/" + errorsName), r.done.read("update/" + errorsName));
  return result.status == r.result.status && sameTree &&
         c.read("update/" + errorsName) == r.done.read("update/" + errorsName);
}

// Undoes the run in c; true when the collection is as before it and, for a
// run that reached its end, the summary counts what the reference's undo did.
bool undoToTheStart(const Collection& c, const Collection& base, const Reference* finished) {
  ToolResult result = runTool(c.updateDir(), "y\n", undoOptions());
  // A run stopped before its journal started has changed nothing to undo.
  EXPECT_TRUE(result.status == 0 || result.status == 1) << result.err;
  std::string differences = treeDifferences(c.tree(), base.tree());
  bool restored = differences.empty() && !c.has(kJournalDir);
  EXPECT_EQ(differences, "") << "undo left another tree: " << result.out << result.err;
  EXPECT_FALSE(c.has(kJournalDir)) << "undo left its journal: " << result.out << result.err;
  if (finished != nullptr) {
    EXPECT_EQ(undoCounts(result.out), finished->undoCounts);
    restored = restored && undoCounts(result.out) == finished->undoCounts;
  }
  return restored;
}

// The changes to stop at: every one when there are no more than wanted, else
// wanted of them spread evenly from the first to the last.
std::vector<long> stopPoints(long changes, int wanted) {
  std::vector<long> points;
  if (changes <= wanted) {
    for (long n = 1; n <= changes; ++n) points.push_back(n);
    return points;
  }
  for (int k = 0; k < wanted; ++k) points.push_back(1 + k * (changes - 1) / (wanted - 1));
  return points;
}

// Kills runs of this file's update of `tunes` tunes, in collections below
// image (a plain temporary directory when null), at `wanted` counted changes
// (all of them when the run makes no more).
void killRuns(const MountedImage* image, int tunes, int wanted) {
  Collection base;
  buildCollection(base, tunes);
  std::unique_ptr<ScopedTempBase> onImage;
  if (image != nullptr) onImage = std::make_unique<ScopedTempBase>(image->path());
  bool hardLinks = image == nullptr;
  Reference reference;
  runReference(base, reference, Counted::kChanges, hardLinks);
  ASSERT_EQ(reference.result.status, 255) << reference.done.read("update/Errors05.zom");
  std::string errors = reference.done.read("update/Errors05.zom");
  ASSERT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2 * missingTuneRecords(tunes));
  ASSERT_GT(reference.changes, 0) << "the counting library counted nothing";
  Expectation expectation = expect(base, reference.done, tunes);

  Collection victim, resumed;
  std::vector<long> points = stopPoints(reference.changes, wanted);
  std::string lost;  // the changes at which a tune was lost or left partial
  int leftovers = 0, resumeFailures = 0, undoFailures = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    long point = points[k];
    SCOPED_TRACE("killed just before change " + std::to_string(point) + " of " +
                 std::to_string(reference.changes));
    copyTree(base.root(), victim.root(), hardLinks);
    if (!stopRun(victim, {point, SIGKILL, Counted::kChanges, ""})) continue;
    std::string problems = check(victim, expectation);
    EXPECT_EQ(problems, "");
    if (!problems.empty()) lost += " " + std::to_string(point);
    leftovers += leftoverTempFiles(victim);
    copyForRun(victim, resumed, hardLinks);
    if (!resumeToTheEnd(resumed, reference, "Errors05.zom")) {
      ++resumeFailures;
    } else if (k % 4 == 0 || k + 1 == points.size()) {
      // Every resumed run ends in the same tree, so its undo is tried at a
      // sample of the points.
      undoFailures += !undoToTheStart(resumed, base, &reference);
    }
    undoFailures += !undoToTheStart(victim, base, nullptr);
  }
  std::printf("%s, %d tunes: %ld changes, killed before %zu of them; lost or partial tunes after the kills at:%s; "
              "temporary files left by the kills: %d, resumed runs that ended otherwise than an uninterrupted "
              "one: %d, undos that did not restore the collection: %d\n",
              image != nullptr ? fsName(image->type()) : "plain directory", tunes, reference.changes,
              points.size(), lost.empty() ? " none" : lost.c_str(), leftovers, resumeFailures, undoFailures);
}

// A small update killed at every change it makes.
TEST(KillTest, NoTuneIsLostOrLeftPartialWhereverTheRunIsKilled) { killRuns(nullptr, 40, 100000); }

// A larger one, killed at changes spread over the run.
#ifdef ZOMA_SANITIZED
constexpr int kLargeKillPoints = 16;
#else
constexpr int kLargeKillPoints = 32;
#endif

TEST(KillTest, NoTuneIsLostOrLeftPartialInALargerUpdate) { killRuns(nullptr, 1200, kLargeKillPoints); }

// The same on the file systems of SD cards and USB sticks, where publishing a
// file falls back to testing the name and renaming, and a kept file is a copy.
class KillOnImageTest : public ::testing::TestWithParam<FsType> {};

TEST_P(KillOnImageTest, NoTuneIsLostOrLeftPartialWhereverTheRunIsKilled) {
  MountedImage image(GetParam());
  if (!image.unavailableReason().empty()) GTEST_SKIP() << image.unavailableReason();
  if (fullSizeFsTests()) killRuns(&image, 400, 60);
  else killRuns(&image, 60, 24);
}

// ---------------------------------------------------------------------------
// Interrupted twice and resumed twice, then undone, on an image: the bench
// generator's realistic update, interrupted with SIGINT at counted renames.

struct GeneratedSize {
  int tunes;
  int items;
};

GeneratedSize generatedSize() { return fullSizeFsTests() ? GeneratedSize{20000, 2000} : GeneratedSize{1000, 250}; }

bool outsideCollection(const std::string& path) {
  return path.ends_with("/") || path.starts_with("update/") || path.starts_with("DOCUMENTS/") ||
         fs::path(path).filename().string().starts_with(".zoma-");
}

// Problems in a tree left by a stopped run of a generated update, when base is
// the tree before it and r the uninterrupted run (its tree, and the forms its
// files took on the way: a tune can be changed by several items). Every tune
// of base must be at its place (in any letter case) in its old form or in a
// form the uninterrupted run gave it there, or else in its old form somewhere
// (moved); only a tune that the finished run no longer has, at its place or in
// its old form anywhere, may be gone (deleted, or moved and then changed). No
// file may hold bytes that the uninterrupted run never had: a partial file.
std::string accountFor(const std::map<std::string, std::string>& tree,
                       const std::map<std::string, std::string>& base, const Reference& r) {
  const auto done = r.done.tree();
  std::set<std::string> known, inTree, inDone, donePaths;  // donePaths folded
  std::map<std::string, std::set<std::string>> treeAt, doneAt = r.formsAt;  // by folded path
  for (const auto& [path, forms] : r.formsAt) known.insert(forms.begin(), forms.end());
  for (const auto& [path, bytes] : base) known.insert(bytes);
  for (const auto& [path, bytes] : done) {
    known.insert(bytes);
    inDone.insert(bytes);
    donePaths.insert(folded(path));
    doneAt[folded(path)].insert(bytes);
  }
  std::string problems;
  for (const auto& [path, bytes] : tree) {
    inTree.insert(bytes);
    treeAt[folded(path)].insert(bytes);
    if (!outsideCollection(path) && !known.count(bytes)) problems += "partial or foreign content in " + path + "\n";
  }
  for (const auto& [path, bytes] : base) {
    if (outsideCollection(path)) continue;
    const std::set<std::string>& here = treeAt[folded(path)];
    const std::set<std::string>& after = doneAt[folded(path)];
    bool inPlace = here.count(bytes) ||
                   std::any_of(here.begin(), here.end(), [&](const std::string& b) { return after.count(b) > 0; });
    bool goneAfterwards = !donePaths.count(folded(path)) && !inDone.count(bytes);
    if (!inPlace && !inTree.count(bytes) && !goneAfterwards) problems += "tune lost: " + path + "\n";
  }
  return problems;
}

class InterruptOnImageTest : public ::testing::TestWithParam<FsType> {};

TEST_P(InterruptOnImageTest, InterruptResumeInterruptResumeUndoAccountsForEveryTune) {
  MountedImage image(GetParam(), 1024);
  if (!image.unavailableReason().empty()) GTEST_SKIP() << image.unavailableReason();
  ScopedTempBase onImage(image.path());
  GeneratedSize size = generatedSize();
  Collection base;
  bench::CollectionModel model = bench::buildCollection(size.tunes);
  ASSERT_TRUE(bench::writeCollection(model, base.root()));
  ASSERT_TRUE(bench::writeUpdate(model, size.items, base.root()));
  base.remove("plan.txt");  // the benchmark's list of expected operations
  const auto before = base.tree();
  Reference reference;
  runReference(base, reference, Counted::kRenames, false, true);
  ASSERT_EQ(reference.result.status, 0) << reference.result.out << reference.result.err;
  ASSERT_GT(reference.changes, 4) << "the counting library counted too few renames";

  // Two interruptions: at a third of the renames (at the 515th in the full
  // size, where a resumed and undone run once lost a tune on exFAT), then a
  // quarter of the way through the run's renames in the resumed run (which
  // does not make the first run's renames again: its count starts afresh).
  Collection victim;
  copyTree(base.root(), victim.root(), false);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("interruption " + std::to_string(round + 1));
    long at = std::max(1L, reference.changes / (3 + round));
    if (round == 0 && fullSizeFsTests() && reference.changes > 515) at = 515;
    ASSERT_TRUE(stopRun(victim, {at, SIGINT, Counted::kRenames, ""}));
    EXPECT_EQ(accountFor(victim.tree(), before, reference), "");
  }
  ASSERT_TRUE(resumeToTheEnd(victim, reference, "Errors62.zom"));
  EXPECT_TRUE(undoToTheStart(victim, base, &reference));
  EXPECT_EQ(victim.tree(), before);
}

// And on the same images, a run interrupted once at many counted renames,
// resumed and undone.
TEST_P(InterruptOnImageTest, InterruptedAtManyRenamesResumesAndUndoes) {
  MountedImage image(GetParam(), 1024);
  if (!image.unavailableReason().empty()) GTEST_SKIP() << image.unavailableReason();
  ScopedTempBase onImage(image.path());
  GeneratedSize size = fullSizeFsTests() ? GeneratedSize{3000, 800} : GeneratedSize{300, 80};
  Collection base;
  bench::CollectionModel model = bench::buildCollection(size.tunes);
  ASSERT_TRUE(bench::writeCollection(model, base.root()));
  ASSERT_TRUE(bench::writeUpdate(model, size.items, base.root()));
  base.remove("plan.txt");
  const auto before = base.tree();
  Reference reference;
  runReference(base, reference, Counted::kRenames, false, true);
  ASSERT_EQ(reference.result.status, 0) << reference.result.out << reference.result.err;
  Collection victim;
  for (long at : stopPoints(reference.changes, fullSizeFsTests() ? 40 : 12)) {
    SCOPED_TRACE("interrupted just before rename " + std::to_string(at) + " of " +
                 std::to_string(reference.changes));
    copyTree(base.root(), victim.root(), false);
    if (!stopRun(victim, {at, SIGINT, Counted::kRenames, ""})) continue;
    EXPECT_EQ(accountFor(victim.tree(), before, reference), "");
    if (resumeToTheEnd(victim, reference, "Errors62.zom")) {
      EXPECT_TRUE(undoToTheStart(victim, base, &reference));
    }
  }
}

const auto kCaseFoldingImages = ::testing::Values(FsType::kExfat, FsType::kFat32);
std::string imageName(const ::testing::TestParamInfo<FsType>& info) { return fsName(info.param); }

INSTANTIATE_TEST_SUITE_P(CaseFoldingFileSystems, KillOnImageTest, kCaseFoldingImages, imageName);
INSTANTIATE_TEST_SUITE_P(CaseFoldingFileSystems, InterruptOnImageTest, kCaseFoldingImages, imageName);

}  // namespace
}  // namespace zoma::testing

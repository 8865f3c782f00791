// A large update killed with SIGKILL at many points of its run. After every kill,
// each tune of the original collection must exist, byte for byte in its old or
// its new form, at its old or its new place, and no file under a real name may be
// partial. Each tune is changed by at most one item, so it has exactly those two
// forms. Then, from the killed collection, a run of the tool resumes the update
// and must end exactly as an uninterrupted run (status, tree, error file), and
// --undo must bring back the collection as it was before the run. Some items
// fail, so the error file is part of every comparison.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "testing/collection.h"
#include "testing/mounted_image.h"
#include "testing/pp20_encoder.h"
#include "testing/sid_image.h"

namespace zoma::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kTunes = 1200;
#ifdef ZOMA_SANITIZED
constexpr int kKillPoints = 20;  // kills that land while the run is going on
#else
constexpr int kKillPoints = 60;  // kills that land while the run is going on
#endif
constexpr int kExfatKillPoints = 12;  // every run copies the collection through FUSE
constexpr int kMaxAttempts = 150;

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

struct Expectation {
  std::map<std::string, std::set<std::string>> validForms;  // path -> contents allowed
  std::set<std::string> mustExistSomewhere[kTunes];          // for each tune: its allowed paths
};

void buildCollection(const Collection& c) {
  c.write("DOCUMENTS/Update04.zom", "");
  std::string script = "#PreviousVersion: 5.2\n#ResultingVersion: 5.3\nMKDIR\nmoved\n";
  for (int k = 0; k < 7; ++k) script += "moved/m" + std::to_string(k) + "\n";
  for (int i = 0; i < kTunes; ++i) {
    std::string bytes = tuneBytes(i, "Old");
    c.write(tunePath(i), i % 25 == 0 ? packPP20(bytes, i % 5) : bytes);
    if (i % 17 == 15) c.write("update/r" + std::to_string(i) + ".sid", tuneBytes(i, "Replacement"));
    script += itemFor(i);
    if (i % 150 == 7) script += "DELETE\nmusicians/missing/gone" + std::to_string(i) + ".sid\n";
  }
  c.write("update/Update05.zom", script);
}

// Copies by hard links: the tool never writes into an existing file (copies and
// saves go to new files renamed into place), so the base stays as it was; a
// write in place would show up as damage in every later check. File systems
// without hard links (FAT, exFAT) get whole copies.
void copyTree(const std::string& from, const std::string& to, bool hardLinks = true) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | (hardLinks ? fs::copy_options::create_hard_links
                                                              : fs::copy_options::none));
}

// Temporary files that a killed run left below root.
int leftoverTempFiles(const Collection& c) {
  int count = 0;
  for (const auto& [path, bytes] : c.tree()) count += fs::path(path).filename().string().starts_with(".zoma-");
  return count;
}

// What a finished run made of every tune, from a reference run.
Expectation expect(const Collection& base, const Collection& done) {
  Expectation e;
  for (int i = 0; i < kTunes; ++i) {
    std::string path = tunePath(i);
    std::string before = base.read(path);
    e.validForms[path].insert(before);
    e.mustExistSomewhere[i].insert(path);
    int kind = i % 17;
    // A moved or replacing file takes the name as the script writes it.
    std::string newName = fs::path(writtenPath(i)).filename().string();
    if (kind == 14) {
      std::string moved = "moved/m" + std::to_string(i % 7) + "/" + newName;
      e.validForms[moved].insert(before);
      e.mustExistSomewhere[i].insert(moved);
    } else if (kind == 15) {
      std::string replaced = fs::path(path).parent_path().string() + "/" + newName;
      std::string source = "update/r" + std::to_string(i) + ".sid";
      e.validForms[replaced].insert(base.read(source));
      e.mustExistSomewhere[i].insert(replaced);
      e.validForms[source].insert(base.read(source));
    } else if (kind == 16) {
      e.mustExistSomewhere[i].clear();
    } else {
      e.validForms[path].insert(done.read(path));
    }
  }
  return e;
}

// Problems found in a killed collection; empty when every tune is safe.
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
  for (int i = 0; i < kTunes; ++i) {
    bool found = e.mustExistSomewhere[i].empty();
    for (const std::string& path : e.mustExistSomewhere[i]) found = found || c.has(path);
    if (!found) problems += "tune lost: " + tunePath(i) + "\n";
  }
  return problems;
}

double seconds() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Starts the tool in dir, kills it after delay seconds; true when it was killed
// before it finished by itself.
bool runAndKill(const std::string& dir, double delay) {
  int input[2];
  if (::pipe(input) != 0) return false;
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(input[0], 0);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(input[1]);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::string binary = toolBinary();
    char* argv[] = {binary.data(), nullptr};
    ::execv(binary.c_str(), argv);
    ::_exit(127);
  }
  ::close(input[0]);
  [[maybe_unused]] ssize_t written = ::write(input[1], "y\ny\n", 4);
  ::close(input[1]);
  timespec wait = {static_cast<time_t>(delay), static_cast<long>((delay - static_cast<time_t>(delay)) * 1e9)};
  ::nanosleep(&wait, nullptr);
  int status = 0;
  bool finished = ::waitpid(child, &status, WNOHANG) == child;
  if (!finished) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  return !finished;
}

// Resumes the killed run in a copy of victim; true when it ends as the
// uninterrupted reference run did.
bool resumesToTheSameEnd(const Collection& victim, const Collection& reference, int status, bool hardLinks) {
  // Killed after its journal recorded the end: the run was complete already.
  std::string journal = victim.has(std::string(kJournalDir) + "/journal")
                            ? victim.read(std::string(kJournalDir) + "/journal")
                            : std::string();
  if (journal.find(" finish ") != std::string::npos) {
    EXPECT_TRUE(victim.tree() == reference.tree()) << "a run that recorded its end left another tree";
    return victim.tree() == reference.tree();
  }
  Collection resumed;
  copyTree(victim.root(), resumed.root(), hardLinks);
  // The resumed run appends to these two: they must not be shared with victim.
  for (std::string file : {std::string("update/Errors05.zom"), std::string(kJournalDir) + "/journal"}) {
    if (!resumed.has(file)) continue;
    std::string bytes = resumed.read(file);
    resumed.remove(file);
    resumed.write(file, bytes);
  }
  ToolResult result = resumed.run("y\ny\ny\ny\n");
  EXPECT_EQ(result.status, status) << result.err;
  EXPECT_TRUE(resumed.tree() == reference.tree()) << "the resumed run ended with another tree:\n" << result.out << result.err;
  EXPECT_EQ(resumed.read("update/Errors05.zom"), reference.read("update/Errors05.zom"));
  return result.status == status && resumed.tree() == reference.tree();
}

// Undoes the killed run in victim; true when the collection is as before it.
bool undoesToTheStart(const Collection& victim, const Collection& base) {
  ToolRunOptions undo;
  undo.arguments = {"--undo"};
  ToolResult result = runTool(victim.updateDir(), "y\n", undo);
  // A run killed before its journal started has changed nothing to undo.
  EXPECT_TRUE(result.status == 0 || result.status == 1) << result.err;
  bool restored = victim.tree() == base.tree() && !victim.has(kJournalDir);
  EXPECT_TRUE(restored) << "undo left another tree: " << result.out << result.err;
  return restored;
}

// Kills runs in collections below image (a plain temporary directory when null)
// at killPoints points.
void killRuns(const MountedImage* image, int killPoints) {
  Collection base;
  buildCollection(base);
  std::unique_ptr<ScopedTempBase> onImage;
  if (image != nullptr) onImage = std::make_unique<ScopedTempBase>(image->path());
  bool hardLinks = image == nullptr;
  Collection reference;
  copyTree(base.root(), reference.root(), hardLinks);
  double start = seconds();
  ToolResult finished = reference.run("y\ny\n");
  double duration = seconds() - start;
  EXPECT_EQ(finished.status, 255) << reference.read("update/Errors05.zom");
  std::string errors = reference.read("update/Errors05.zom");
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2 * ((kTunes - 7 + 149) / 150));
  // An item refused on the image still leaves its tunes safe, so the kills go on.
  if (finished.status != 255 && image == nullptr) return;
  Expectation expectation = expect(base, reference);

  // Kill points spread over the run in a scrambled order; a run that finished
  // before its kill point is checked too but does not count.
  Collection victim;
  int attempts = 0, killedMidRun = 0, damaged = 0, leftovers = 0, resumeFailures = 0, undoFailures = 0;
  for (; attempts < kMaxAttempts && killedMidRun < killPoints; ++attempts) {
    copyTree(base.root(), victim.root(), hardLinks);
    double delay = 0.9 * duration * ((attempts * 37) % 64 + 0.5) / 64;
    bool killed = runAndKill(victim.updateDir(), delay);
    killedMidRun += killed;
    // Runs can be faster than the first one (a warm cache, a quieter machine):
    // bring the kill points forward when one finished before its point.
    if (!killed) duration *= 0.8;
    std::string problems = check(victim, expectation);
    EXPECT_EQ(problems, "") << "killed after " << delay << " s";
    damaged += !problems.empty();
    leftovers += leftoverTempFiles(victim);
    // A run that finished by itself is complete; running it again is no resume.
    if (killed) resumeFailures += !resumesToTheSameEnd(victim, reference, finished.status, hardLinks);
    undoFailures += !undoesToTheStart(victim, base);
  }
  std::printf("%s: runs: %d, killed mid-run: %d, full run %.2f s, items %d, runs that lost a tune or left one "
              "partial: %d, temporary files left by the kills: %d, resumed runs that ended otherwise than an "
              "uninterrupted one: %d, undos that did not restore the collection: %d\n",
              image != nullptr ? fsName(image->type()) : "plain directory", attempts, killedMidRun, duration,
              kTunes + 8, damaged, leftovers, resumeFailures, undoFailures);
  EXPECT_EQ(killedMidRun, killPoints);
}

TEST(KillTest, NoTuneIsLostOrLeftPartialWhereverTheRunIsKilled) { killRuns(nullptr, kKillPoints); }

// The same on exFAT, where publishing a file falls back to testing the name and
// renaming; all kill points with ZOMA_LARGE_FS_TEST=1, fewer by default.
TEST(KillTest, NoTuneIsLostOrLeftPartialOnExfat) {
  MountedImage image(FsType::kExfat);
  if (!image.unavailableReason().empty()) GTEST_SKIP() << image.unavailableReason();
  killRuns(&image, fullSizeFsTests() ? kKillPoints : kExfatKillPoints);
}

}  // namespace
}  // namespace zoma::testing

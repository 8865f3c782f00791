// Every run must end exactly as the same run made change by change on the
// same kind of file system: the run that holds its changes in memory and
// commits them a group at a time is compared with the run that makes each
// change at once from its first item (RunEnvironment::changeByChange), on
// random updates (testing/random_update.h) and on the benchmark's realistic
// ones. Compared: exit status, standard output, standard error, the error
// file and the whole tree but the journal, name by name and byte by byte.
//
// A failure names the seed. To look closer:
//   ZOMA_DIFF_SEED=N      runs seed N alone and prints its collection, its
//                         script and the held run's output;
//   ZOMA_DIFF_MINIMIZE=1  with a seed, cuts a differing case down to the
//                         items that make the two ways differ;
//   ZOMA_DIFF_SHOWN=N     shows N differing cases in full rather than 3;
//   ZOMA_DIFF_CASES=N     runs N random cases a test;
//   ZOMA_DIFF_BENCH=T,I   runs the realistic update of T tunes and I items;
//   ZOMA_LARGE_FS_TEST=1  runs ten times the random cases.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "collection_model.h"
#include "fs/disk.h"
#include "fs/forwarding_disk.h"
#include "testing/collection.h"
#include "testing/driver_run.h"
#include "testing/mounted_image.h"
#include "testing/no_sync_disk.h"
#include "testing/outcome_diff.h"
#include "testing/random_update.h"
#include "testing/tmpfs_mount.h"
#include "update_script.h"

namespace zoma::testing {
namespace {

using Tree = std::map<std::string, std::string>;

// What one run left behind, with the collection's place in its texts
// replaced by "<main>" (each run has a directory of its own).
struct RunOutcome {
  ToolResult result;
  std::string errors;  // the error file; empty when absent
  Tree tree;           // Collection::tree(): everything but the journal
  int stagedMoves = 0;  // files brought in from the journal's staging
};

std::string withoutPlace(std::string text, const std::string& place) {
  for (std::size_t at = text.find(place); at != std::string::npos; at = text.find(place, at))
    text.replace(at, place.size(), "<main>");
  return text;
}

// One update: what the collection holds, and how the held run groups items.
struct UpdateCase {
  std::string name;                                // "seed 17", for messages
  std::string script;                              // for messages
  std::string errorsName;                          // below the main directory
  std::function<void(const Collection&)> write;    // the collection and its update
  int groupItems = 0;
  // The device's syncs made as in a real run; without, they are skipped
  // (testing/no_sync_disk.h), which thousands of cases need to be quick.
  bool syncs = false;
};

// Counts the files a run brings into the collection from the journal's
// staging directories ("new-K"), which only a held group does: a run asked
// to go change by change that moves one has not. The run is a child process
// (testing/driver_run.h), so the count lies in memory both share.
class StagedMoves : public ForwardingDisk {
 public:
  explicit StagedMoves(Disk& inner)
      : ForwardingDisk(inner),
        moves_(static_cast<int*>(::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {
    if (moves_ == MAP_FAILED) moves_ = &unshared_;
    *moves_ = 0;
  }
  ~StagedMoves() override {
    if (moves_ != &unshared_) ::munmap(moves_, sizeof(int));
  }
  StagedMoves(const StagedMoves&) = delete;
  StagedMoves& operator=(const StagedMoves&) = delete;
  FsStatus rename(const char* from, const char* to) override {
    count(from);
    return ForwardingDisk::rename(from, to);
  }
  FsStatus renameNoReplace(const char* from, const char* to) override {
    count(from);
    return ForwardingDisk::renameNoReplace(from, to);
  }
  int moves() const { return *moves_; }

 private:
  void count(const char* from) {
    if (std::string_view(from).find(".zoma-journal/new-") != std::string_view::npos) ++*moves_;
  }
  int unshared_ = 0;
  int* moves_;
};

RunOutcome runOnce(const UpdateCase& update, bool changeByChange) {
  Collection c("5.2");
  update.write(c);
  NoSyncDisk noSync(systemDisk());
  StagedMoves watched(update.syncs ? systemDisk() : static_cast<Disk&>(noSync));
  RunEnvironment environment;
  environment.disk = &watched;
  // Groups end by their count of items and changes, never by the clock.
  environment.groups.duration = std::chrono::hours(24);
  environment.groups.items = update.groupItems;
  environment.changeByChange = changeByChange;
  RunOutcome outcome;
  outcome.result = runDriver(c.updateDir(), "y\ny\n", environment);
  outcome.result.out = withoutPlace(outcome.result.out, c.root());
  outcome.result.err = withoutPlace(outcome.result.err, c.root());
  outcome.errors = withoutPlace(c.read(update.errorsName), c.root());
  outcome.tree = c.tree();
  outcome.stagedMoves = watched.moves();
  if (changeByChange) {
    EXPECT_EQ(outcome.stagedMoves, 0) << update.name << ": the run asked to go change by change committed a group";
  }
  return outcome;
}

// How the held run (left) and the direct run (right) differ; empty when
// they end alike.
std::string differences(const RunOutcome& held, const RunOutcome& direct) {
  std::string text;
  if (held.result.status != direct.result.status)
    text += "exit status: held " + std::to_string(held.result.status) + ", direct " +
            std::to_string(direct.result.status) + "\n";
  auto add = [&text](const char* what, const std::string& diff) {
    if (!diff.empty()) text += std::string(what) + " (- held, + direct):\n" + diff;
  };
  add("standard output", textDifferences(held.result.out, direct.result.out));
  add("standard error", textDifferences(held.result.err, direct.result.err));
  add("error file", textDifferences(held.errors, direct.errors));
  std::string trees = treeDifferences(held.tree, direct.tree);
  if (!trees.empty()) text += "tree (left: held, right: direct):\n" + trees;
  return text;
}

// The seed from ZOMA_DIFF_SEED, or -1 when unset.
long long chosenSeed() {
  const char* text = std::getenv("ZOMA_DIFF_SEED");
  return text != nullptr && *text != '\0' ? std::atoll(text) : -1;
}

// A run that never reached its items (or did not exit) compares equal to
// another such run and shows nothing: said why, or empty.
std::string notRun(const RunOutcome& outcome) {
  if (outcome.result.status < 0) return "the run did not exit normally";
  if (outcome.result.out.find("Working : ") == std::string::npos) return "the run stopped before its items";
  return "";
}

// Runs each case both ways and reports every case that ends differently:
// the first few in full, then the list of all.
// first and second: the way of each run (true: change by change); the test
// proper compares the two ways, a run against itself shows that a case's
// outcome depends on nothing but the way.
void compareCases(const char* fsLabel, int count, const std::function<UpdateCase(int)>& makeCase,
                 bool first = false, bool second = true) {
  const char* shown = std::getenv("ZOMA_DIFF_SHOWN");  // how many failures are shown in full
  const std::size_t kShownInFull = shown != nullptr ? static_cast<std::size_t>(std::atoi(shown)) : 3;
  std::vector<std::string> failed;
  int heldStagedMoves = 0;
  for (int i = 0; i < count; ++i) {
    UpdateCase update = makeCase(i);
    RunOutcome held = runOnce(update, first);
    RunOutcome direct = runOnce(update, second);
    heldStagedMoves += held.stagedMoves;
    if (chosenSeed() >= 0)
      std::printf("held run: status %d\nstandard output:\n%s\nstandard error:\n%s\nerror file:\n%s\n", held.result.status,
                  held.result.out.c_str(), held.result.err.c_str(), held.errors.c_str());
    for (const RunOutcome* outcome : {&held, &direct})
      if (std::string why = notRun(*outcome); !why.empty())
        ADD_FAILURE() << fsLabel << ", " << update.name << ": " << why << ":\n" << outcome->result.out
                      << outcome->result.err;
    std::string diff = differences(held, direct);
    if (diff.empty()) continue;
    failed.push_back(update.name);
    if (failed.size() <= kShownInFull)
      ADD_FAILURE() << fsLabel << ", " << update.name << ", " << update.groupItems
                    << " items a group: the run ends otherwise than change by change.\n"
                    << diff << "script:\n"
                    << update.script;
  }
  std::printf("%s: %d cases compared, %zu ended otherwise\n", fsLabel, count, failed.size());
  // The held runs did hold their changes (else both ways went direct and
  // the comparison showed nothing).
  if (!first && count > 0) {
    EXPECT_GT(heldStagedMoves, 0) << fsLabel << ": no held run committed a staged file";
  }
  if (!failed.empty()) {
    std::string list;
    for (const std::string& name : failed) list += " " + name + ";";
    ADD_FAILURE() << fsLabel << ": " << failed.size() << " of " << count << " cases differ:" << list;
  }
}

// -- Random updates ----------------------------------------------------------

UpdateCase caseOf(const RandomUpdate& made) {
  auto update = std::make_shared<RandomUpdate>(made);
  UpdateCase c;
  c.name = "seed " + std::to_string(made.seed);
  c.script = update->script;
  c.errorsName = kRandomUpdateErrors;
  c.groupItems = update->groupItems;
  c.write = [update](const Collection& collection) { update->writeTo(collection); };
  return c;
}

UpdateCase randomCase(std::uint64_t seed) { return caseOf(randomUpdate(seed)); }

// The differences of the two ways for update; empty when they end alike.
std::string differencesOf(const RandomUpdate& update) {
  UpdateCase c = caseOf(update);
  return differences(runOnce(c, false), runOnce(c, true));
}

// Cuts a differing update down to fewer items: leaves out runs of items,
// halving their length down to one, and keeps each cut after which the two
// ways still differ. Prints the script left and its differences.
void minimize(const RandomUpdate& update) {
  std::vector<ScriptPart> parts = update.parts;
  for (std::size_t length = parts.size() / 2; length >= 1; length /= 2) {
    for (std::size_t at = 0; at + length <= parts.size();) {
      std::vector<ScriptPart> fewer = parts;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(at), fewer.begin() + static_cast<std::ptrdiff_t>(at + length));
      if (!differencesOf(update.withParts(fewer)).empty()) parts = fewer;
      else at += length;
    }
  }
  RandomUpdate smallest = update.withParts(parts);
  std::printf("seed %llu cut down to %zu of %zu items; script:\n%s\ndifferences:\n%s\n",
              static_cast<unsigned long long>(update.seed), parts.size(), update.parts.size(),
              smallest.script.c_str(), differencesOf(smallest).c_str());
}

// Seeds first to first + count - 1 (or the chosen one alone).
void compareRandomUpdates(const std::string& fsLabel, std::uint64_t first, int count) {
  long long chosen = chosenSeed();
  if (chosen >= 0) {
    RandomUpdate update = randomUpdate(static_cast<std::uint64_t>(chosen));
    std::printf("seed %lld, %d items a group; the collection:\n", chosen, update.groupItems);
    for (const auto& [path, bytes] : update.files) std::printf("  %s (%zu bytes)\n", path.c_str(), bytes.size());
    for (const std::string& path : update.emptyDirectories) std::printf("  %s/\n", path.c_str());
    std::printf("script:\n%s\n", update.script.c_str());
    first = static_cast<std::uint64_t>(chosen);
    count = 1;
    if (std::getenv("ZOMA_DIFF_MINIMIZE") != nullptr && !differencesOf(update).empty()) minimize(update);
  }
  int scale = fullSizeFsTests() && chosen < 0 ? 10 : 1;
#ifdef ZOMA_SANITIZED
  // The sanitizers look for memory faults, which every case exercises alike.
  count = count / 5 > 0 ? count / 5 : 1;
#endif
  if (const char* cases = std::getenv("ZOMA_DIFF_CASES"); cases != nullptr && chosen < 0) {
    count = std::atoi(cases);
    scale = 1;
  }
  compareCases(fsLabel.c_str(), count * scale,
               [first](int i) { return randomCase(first + static_cast<std::uint64_t>(i)); });
}

// The plain directory (the test's TMPDIR) in shards, so that a parallel
// test run spreads them: shard n takes seeds n * kShardSeeds and on.
constexpr int kShards = 4;
constexpr int kShardSeeds = 500;

class DifferentialPlainTest : public ::testing::TestWithParam<int> {};

TEST_P(DifferentialPlainTest, RandomUpdatesEndAsChangeByChange) {
  int shard = GetParam();
  compareRandomUpdates("plain directory, shard " + std::to_string(shard),
                       static_cast<std::uint64_t>(shard) * kShardSeeds * (fullSizeFsTests() ? 10 : 1), kShardSeeds);
}

INSTANTIATE_TEST_SUITE_P(Shards, DifferentialPlainTest, ::testing::Range(0, kShards));

TEST(DifferentialTmpfsTest, RandomUpdatesEndAsChangeByChange) {
  TmpfsMount tmpfs;
  if (!tmpfs.unavailableReason().empty()) GTEST_SKIP() << tmpfs.unavailableReason();
  ScopedTempBase onTmpfs(tmpfs.path());
  compareRandomUpdates("tmpfs", 100000, 400);
}

// Images through FUSE: fewer cases, FAT32 (fusefat) fewest, as it is slowest.
struct ImageCases {
  FsType type;
  int count;
};

void PrintTo(const ImageCases& cases, std::ostream* out) { *out << fsName(cases.type) << ", " << cases.count << " cases"; }

class DifferentialImageTest : public ::testing::TestWithParam<ImageCases> {};

TEST_P(DifferentialImageTest, RandomUpdatesEndAsChangeByChange) {
  MountedImage image(GetParam().type);
  if (!image.unavailableReason().empty()) GTEST_SKIP() << image.unavailableReason();
  ScopedTempBase onImage(image.path());
  compareRandomUpdates(fsName(GetParam().type), 200000, GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, DifferentialImageTest,
                         ::testing::Values(ImageCases{FsType::kExfat, 150}, ImageCases{FsType::kFat32, 60},
                                           ImageCases{FsType::kNtfs, 100}),
                         [](const auto& info) { return std::string(fsName(info.param.type)); });

// Seeds beyond the random cases above that once ended otherwise on fusefat,
// which can neither shrink a file nor make one longer through a descriptor
// opened again. In one, the kernel still found a tune under the spelling of
// an earlier lookup after a commit had removed it under its own name, and the
// next commit failed keeping it; in the others the run doubted an item whose
// own records the file already held, and cut the file back.
TEST(DifferentialFusefatTest, SeedsThatOnceEndedOtherwiseEndAsChangeByChange) {
  MountedImage image(FsType::kFat32);
  if (!image.unavailableReason().empty()) GTEST_SKIP() << image.unavailableReason();
  ScopedTempBase onImage(image.path());
  static const std::uint64_t kSeeds[] = {200078, 200098, 200102, 200194, 200294, 200330};
  compareCases("fat32, seeds that once ended otherwise", static_cast<int>(std::size(kSeeds)),
               [](int i) { return randomCase(kSeeds[i]); });
}

// Each way against itself, on seeds that differ between the ways: two runs
// of one case in two collections end alike, so that every difference the
// tests above find comes from the way the run was made.
TEST(DifferentialSelfTest, EachWayEndsAlikeTwice) {
  constexpr int kCases = 60;
  auto makeCase = [](int i) { return randomCase(static_cast<std::uint64_t>(i)); };
  compareCases("held against held", kCases, makeCase, false, false);
  compareCases("change by change against change by change", kCases, makeCase, true, true);
}

// -- The benchmark's realistic updates ------------------------------------------

struct BenchSize {
  int tunes;
  int items;
  int groupItems;
};

UpdateCase benchCase(BenchSize size, bool syncs) {
  UpdateCase c;
  c.name = std::to_string(size.tunes) + " tunes, " + std::to_string(size.items) + " items";
  char errorsName[32];
  std::snprintf(errorsName, sizeof errorsName, "update/Errors%02d.zom", bench::kUpdateNumber);
  c.errorsName = errorsName;
  c.script = "the benchmark's update: zoma-bench-generate collection DIR " + std::to_string(size.tunes) +
             "; zoma-bench-generate update DIR " + std::to_string(size.items) + " " + std::to_string(size.tunes) +
             "\n";
  c.groupItems = size.groupItems;
  c.syncs = syncs;
  c.write = [size](const Collection& collection) {
    // The generator writes a release file of its own. Written over, the
    // collection's would be cut to nothing first, which fusefat cannot do
    // without damaging its FAT.
    collection.remove("DOCUMENTS/zo_sids.txt");
    bench::CollectionModel model = bench::buildCollection(size.tunes);
    ASSERT_TRUE(bench::writeCollection(model, collection.root()));
    ASSERT_TRUE(bench::writeUpdate(model, size.items, collection.root()));
    collection.remove("plan.txt");  // the benchmark's list of expected operations
  };
  return c;
}

// ZOMA_DIFF_BENCH=TUNES,ITEMS runs that one size instead.
// syncs: made as in a real run; fusefat takes minutes for each of a run's
// syncs of the whole file system, so FAT32 runs without.
void compareBenchUpdates(const std::string& fsLabel, std::vector<BenchSize> sizes, bool syncs = true) {
  if (const char* size = std::getenv("ZOMA_DIFF_BENCH"); size != nullptr) {
    BenchSize chosen = {0, 0, 0};
    if (std::sscanf(size, "%d,%d", &chosen.tunes, &chosen.items) == 2) sizes = {chosen};
  }
  compareCases(fsLabel.c_str(), static_cast<int>(sizes.size()),
               [&sizes, syncs](int i) { return benchCase(sizes[static_cast<std::size_t>(i)], syncs); });
}

// Groups of every size the run may make: a few items, hundreds, and as many
// as the count of changes allows.
const std::vector<BenchSize> kBenchSizes = {{3000, 800, 0}, {3000, 1500, 40}, {2000, 600, 300}};
const std::vector<BenchSize> kSmallBenchSizes = {{600, 200, 0}};

TEST(DifferentialBenchTest, RealisticUpdatesEndAsChangeByChangeOnThePlainDirectory) {
  compareBenchUpdates("plain directory, realistic", kBenchSizes);
}

TEST(DifferentialBenchTest, RealisticUpdatesEndAsChangeByChangeOnTmpfs) {
  TmpfsMount tmpfs;
  if (!tmpfs.unavailableReason().empty()) GTEST_SKIP() << tmpfs.unavailableReason();
  ScopedTempBase onTmpfs(tmpfs.path());
  compareBenchUpdates("tmpfs, realistic", kBenchSizes);
}

class DifferentialBenchImageTest : public ::testing::TestWithParam<FsType> {};

TEST_P(DifferentialBenchImageTest, RealisticUpdatesEndAsChangeByChange) {
  FsType type = GetParam();
  MountedImage image(type, 512);
  if (!image.unavailableReason().empty()) GTEST_SKIP() << image.unavailableReason();
  ScopedTempBase onImage(image.path());
  std::vector<BenchSize> sizes = {kBenchSizes[0]};
  if (type == FsType::kFat32) sizes = kSmallBenchSizes;
  compareBenchUpdates(std::string(fsName(type)) + ", realistic", sizes, type != FsType::kFat32);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, DifferentialBenchImageTest,
                         ::testing::Values(FsType::kExfat, FsType::kFat32, FsType::kNtfs),
                         [](const auto& info) { return std::string(fsName(info.param)); });

}  // namespace
}  // namespace zoma::testing

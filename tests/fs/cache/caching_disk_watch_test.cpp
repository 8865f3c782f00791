// The trust a CachingDisk puts in watched directories from item to item, run
// in-process on a disk in memory with a watch the tests drive by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fs/cache/caching_disk.h"
#include "fs/path/path_text.h"
#include "fs/path/zoma_path.h"
#include "testing/counting_disk.h"
#include "testing/manual_watch.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

std::string resolve(Disk& disk, const std::string& path) {
  PathText out;
  return getZOMApath(disk, out, path.c_str()) ? out.text() : "<none>";
}

void create(Disk& disk, const char* path) {
  FsStatus error;
  std::unique_ptr<OutputFile> out = disk.createFile(path, 0644, true, error);
  ASSERT_NE(out, nullptr) << path;
  EXPECT_TRUE(out->finish());
}

const std::vector<std::string> kQueries = {"a/b/tune.sid", "A/other.sid", "a/b/missing.sid"};

// A collection main directory holding A/B/tune.sid, A/other.sid and C, under a
// cache whose listings the test's watch watches. Every directory shows the
// same times throughout: only the watch tells of changes from outside.
struct Scene {
  Scene() {
    disk.addFile("/main/A/B/tune.sid", "x");
    disk.addFile("/main/A/other.sid", "y");
    disk.addDirectory("/main/C");
    counting.fixedTimes = FileTime{1000000000, 0};
    cached.watchWith(&watch);
  }
  // One item looking up every query; each answer as the disk's own.
  void item(const std::vector<std::string>& queries) {
    cached.beginItem();
    for (const std::string& query : queries) EXPECT_EQ(resolve(cached, query), resolve(disk, query)) << query;
  }
  // Two items, so that every listing on the way is kept and watched.
  void settle() {
    for (int round = 0; round < 2; ++round) item(kQueries);
    counting.statused.clear();
  }
  int queries(const char* path) const { return counting.statusesOf(path); }

  testing::MemDisk disk;
  testing::CountingDisk counting{disk};
  CachingDisk cached{counting, CachingDisk::kDefaultByteLimit, std::chrono::nanoseconds(0)};
  testing::ManualWatch watch{disk};
};

TEST(CachingDiskWatchTest, StatusesAreTrustedFromItemToItemThroughWatchedDirectoriesOnly) {
  const struct {
    const char* refused;  // a directory that cannot be watched
    std::vector<int> queried;  // status queries of "..", "../A", "../A/B" in the third item
  } cases[] = {{"", {0, 0, 0}}, {"../A/B", {0, 0, 1}}, {"../A", {0, 1, 1}}, {"..", {1, 1, 1}}};
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string("not watched: ") + each.refused);
    Scene scene;
    scene.watch.refuse(each.refused);
    scene.settle();
    scene.item(kQueries);
    EXPECT_EQ((std::vector<int>{scene.queries(".."), scene.queries("../A"), scene.queries("../A/B")}), each.queried);
  }
  Scene scene;
  scene.settle();
  EXPECT_EQ(scene.watch.watchedPaths(), (std::vector<std::string>{"..", "../A", "../A/B"}));
}

// Directories changed a moment ago by a clock of whole seconds, as on FAT and
// exFAT, where a later change within the same second would leave their times
// as they are: kept only under a watch, which tells of that change.
std::chrono::nanoseconds aSecondAfterTheChange() { return std::chrono::seconds(1000000001); }

TEST(CachingDiskWatchTest, DirectoriesChangedAMomentAgoAreKeptOnlyUnderAWatch) {
  const struct {
    const char* refused;  // a directory that cannot be watched
    int listingsOfB;      // listings of "../A/B" read in four items
  } cases[] = {{"", 2}, {"../A/B", 8}};
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string("not watched: ") + each.refused);
    Scene scene;
    CachingDisk soon{scene.counting, CachingDisk::kDefaultByteLimit, CachingDisk::kDefaultSettleTime,
                     aSecondAfterTheChange};
    soon.watchWith(&scene.watch);
    scene.watch.refuse(each.refused);
    for (int round = 0; round < 4; ++round) {
      soon.beginItem();
      for (const std::string& query : kQueries) EXPECT_EQ(resolve(soon, query), resolve(scene.disk, query)) << query;
    }
    // Searched up to the match first, then read whole and kept; never kept unwatched.
    EXPECT_EQ(scene.counting.listingsOf("../A"), 2);
    EXPECT_EQ(scene.counting.listingsOf("../A/B"), each.listingsOfB);

    create(scene.disk, "../A/B/Added.sid");  // within the same second: the times stay
    if (*each.refused == '\0') {
      EXPECT_TRUE(scene.watch.tell("../A/B"));
    }
    soon.beginItem();
    EXPECT_EQ(resolve(soon, "a/b/ADDED.SID"), "../A/B/Added.sid");
  }
}

// Changes from outside, which leave every directory's times as they were.
struct OutsideChange {
  const char* name;
  std::function<void(Disk&)> change;
  const char* changed;  // the directory whose watch tells of it
  std::vector<std::pair<std::string, std::string>> expected;  // query, result once told
};

const OutsideChange kOutsideChanges[] = {
    {"file added", [](Disk& d) { create(d, "../A/B/Added.sid"); }, "../A/B", {{"a/b/ADDED.SID", "../A/B/Added.sid"}}},
    {"file removed", [](Disk& d) { EXPECT_EQ(d.removeFile("../A/B/tune.sid"), FsError::kNone); }, "../A/B",
     {{"a/b/tune.sid", "<none>"}}},
    {"directory with a file added",
     [](Disk& d) {
       EXPECT_EQ(d.makeDirectory("../A/New"), FsError::kNone);
       create(d, "../A/New/n.sid");
     },
     "../A", {{"A/new/N.sid", "../A/New/n.sid"}}},
    {"directory replaced by another of the same name",
     [](Disk& d) {
       EXPECT_EQ(d.removeFile("../A/B/tune.sid"), FsError::kNone);
       EXPECT_EQ(d.removeDirectory("../A/B"), FsError::kNone);
       EXPECT_EQ(d.makeDirectory("../A/B"), FsError::kNone);
       create(d, "../A/B/fresh.sid");
     },
     "../A", {{"a/b/tune.sid", "<none>"}, {"a/b/FRESH.sid", "../A/B/fresh.sid"}}},
};

// Told, a change is seen from the next item on; untold, the trusted statuses
// and kept listings still give the answers of before.
TEST(CachingDiskWatchTest, ChangesTheWatchTellsOfAreSeenFromTheNextItemOn) {
  for (const OutsideChange& change : kOutsideChanges) {
    for (bool told : {true, false}) {
      SCOPED_TRACE(std::string(change.name) + (told ? ", told" : ", untold"));
      Scene scene;
      scene.settle();
      std::vector<std::string> before;
      for (const auto& expected : change.expected) before.push_back(resolve(scene.disk, expected.first));
      change.change(scene.disk);
      bool known = !told || scene.watch.tell(change.changed);
      EXPECT_TRUE(known);
      scene.cached.beginItem();
      for (std::size_t i = 0; i < change.expected.size(); ++i) {
        const auto& [query, result] = change.expected[i];
        EXPECT_EQ(resolve(scene.cached, query), told ? result : before[i]) << query;
      }
    }
  }
}

// The kernel keeps a bounded number of notices: once some are lost, every
// watched listing goes and every status is read again.
TEST(CachingDiskWatchTest, LostNoticesDropEveryWatchedListing) {
  Scene scene;
  scene.settle();
  create(scene.disk, "../A/B/Late.sid");
  scene.watch.loseNotices();
  scene.cached.beginItem();
  EXPECT_TRUE(scene.watch.watchedPaths().empty());
  EXPECT_EQ(resolve(scene.cached, "a/b/late.sid"), "../A/B/Late.sid");
  EXPECT_EQ(scene.queries(".."), 1);
}

// The tool's own changes, which the cache learns of from its calls.
TEST(CachingDiskWatchTest, TheToolsOwnChangesEndTheTrustWhereAPathMayLeadElsewhere) {
  const struct {
    const char* name;
    std::function<void(Disk&)> change;
    int queried;  // status queries of ".." in the next item
    std::pair<std::string, std::string> expected;
  } cases[] = {
      {"tune saved in a directory not watched",
       [](Disk& d) {
         create(d, "../C/.new");
         EXPECT_EQ(d.rename("../C/.new", "../C/saved.sid"), FsError::kNone);
       },
       0, {"c/SAVED.SID", "../C/saved.sid"}},
      {"file renamed from another directory",
       [](Disk& d) { EXPECT_EQ(d.rename("../A/other.sid", "../C/other.sid"), FsError::kNone); }, 1,
       {"c/other.SID", "../C/other.sid"}},
      {"file removed from a watched directory", [](Disk& d) { EXPECT_EQ(d.removeFile("../A/other.sid"), FsError::kNone); },
       1, {"a/other.sid", "<none>"}},
      {"directory removed",
       [](Disk& d) {
         EXPECT_EQ(d.removeFile("../A/B/tune.sid"), FsError::kNone);
         EXPECT_EQ(d.removeDirectory("../A/B"), FsError::kNone);
       },
       1, {"a/b/tune.sid", "<none>"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    Scene scene;
    scene.settle();
    each.change(scene.cached);
    scene.item({each.expected.first});
    EXPECT_EQ(resolve(scene.cached, each.expected.first), each.expected.second);
    EXPECT_EQ(scene.queries(".."), each.queried);
  }
}

}  // namespace
}  // namespace zoma

#include "fs/cache/caching_disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fs/file_ops.h"
#include "fs/forwarding_disk.h"
#include "fs/path/path_text.h"
#include "fs/path/zoma_path.h"
#include "platform/linux_calls.h"
#include "platform/posix/inotify_watch.h"
#include "script/command_loop.h"
#include "script/error_log.h"
#include "script/script_run.h"
#include "script/text_file.h"
#include "testing/collection.h"
#include "testing/counting_disk.h"
#include "testing/mem_disk.h"
#include "testing/sid_image.h"
#include "testing/temp_dir.h"

namespace zoma {
namespace {

using std::chrono::nanoseconds;
using testing::CountingDisk;
using testing::makeDirs;
using testing::readFile;
using testing::writeFile;

std::vector<std::string> namesOf(Disk& disk, const char* path) {
  NameCollector collector;
  disk.listDirectory(path, collector);
  return collector.names;
}

std::string resolve(Disk& disk, const std::string& path) {
  PathText out;
  return getZOMApath(disk, out, path.c_str()) ? out.text() : "<none>";
}

// Every query and every listing gives through disk what it gives straight from
// the system's disk.
void expectSameAsUncached(Disk& disk, const std::vector<std::string>& queries) {
  for (const std::string& query : queries) EXPECT_EQ(resolve(disk, query), resolve(systemDisk(), query)) << query;
  for (const char* directory : {"..", "../A", "../A/B", "../update"})
    EXPECT_EQ(namesOf(disk, directory), namesOf(systemDisk(), directory)) << directory;
}

// Gives a directory a modification time of its own. A kept listing serves while
// the directory's times are those read before the listing; the settle time
// makes every later change move them. These tests keep listings of trees made
// a moment ago (settle time 0), where a change within the same tick of a coarse
// file-system clock would not move them: moving the time by hand keeps the
// tests independent of the kernel's clock.
void moveModificationTime(const std::string& directory) {
  static time_t seconds = 1000000000;
  timespec times[2] = {{0, UTIME_OMIT}, {++seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, directory.c_str(), times, 0), 0) << directory;
}

void create(Disk& disk, const std::string& path) {
  FsStatus error;
  std::unique_ptr<OutputFile> out = disk.createFile(path.c_str(), 0644, true, error);
  ASSERT_NE(out, nullptr) << path;
  EXPECT_TRUE(out->finish());
}

// A collection main directory holding A/B/tune.sid, A/other.sid and, in the
// working directory update/, ToB, a link to A/B; and a caching disk over the
// system's that keeps listings of directories changed a moment ago.
struct Scene {
  explicit Scene(std::size_t byteLimit = CachingDisk::kDefaultByteLimit) : cached(counting, byteLimit, nanoseconds(0)) {
    makeDirs(root + "/update");
    makeDirs(root + "/A/B");
    writeFile(root + "/A/B/tune.sid", "x");
    writeFile(root + "/A/other.sid", "y");
    EXPECT_EQ(::symlink("../A/B", (root + "/update/ToB").c_str()), 0);
    work.emplace(root + "/update");
  }

  testing::TempDir dir;
  std::string root = dir / "main";
  std::optional<testing::ScopedWorkDir> work;
  CountingDisk counting{systemDisk()};
  CachingDisk cached;
};

const std::vector<std::string> kQueries = {"a", "a/b", "a/b/tune.sid", "A/B/TUNE.SID", "a/Other.sid", "update"};

TEST(CachingDiskTest, ListingsAreKeptFromTheSecondSearchOn) {
  Scene scene;
  EXPECT_EQ(resolve(scene.cached, "a/b/TUNE.SID"), "../A/B/tune.sid");
  EXPECT_EQ(scene.counting.listings(), 3);
  EXPECT_EQ(resolve(scene.cached, "A\\b\\tune.sid"), "../A/B/tune.sid");
  EXPECT_EQ(scene.counting.listings(), 6);
  EXPECT_EQ(resolve(scene.cached, "a/OTHER.sid"), "../A/other.sid");
  EXPECT_EQ(resolve(scene.cached, "a/b/missing"), "<none>");
  EXPECT_EQ(namesOf(scene.cached, "../A/B"), std::vector<std::string>{"tune.sid"});
  EXPECT_EQ(scene.counting.listings(), 6);
}

TEST(CachingDiskTest, NamesThatFoldAlikeResolveToTheFirstInListingOrder) {
  Scene scene;
  // Many spellings of a few names, so that the file system's own order (by
  // hash on ext4) decides among them.
  std::vector<std::string> queries = {"a/b/TUNE.SIDX", "a/b/zz_", "a/b/x.", "a/b/"};
  for (const char* base : {"tune.sid", "x", "Zz_9"}) {
    for (int mask = 0; mask < 16; ++mask) {
      std::string name = base;
      for (std::size_t i = 0; i < name.size() && i < 4; ++i)
        if ((mask >> i) & 1) name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
      writeFile(scene.root + "/A/B/" + name, name);
      queries.push_back("a/b/" + name);
    }
  }
  for (int round = 0; round < 2; ++round) expectSameAsUncached(scene.cached, queries);
  EXPECT_EQ(scene.counting.listingsOf("../A/B"), 2);
}

TEST(CachingDiskTest, ListingsHeldWhileTheVisitorChangesTheDirectory) {
  Scene scene;
  for (const char* name : {"1", "2", "3", "4"}) writeFile(scene.root + "/A/B/" + name, name);
  std::vector<std::string> before = namesOf(systemDisk(), "../A/B");
  ASSERT_EQ(namesOf(scene.cached, "../A/B"), before);

  class Remover : public EntryVisitor {
   public:
    explicit Remover(Disk& disk) : disk_(disk) {}
    bool visit(const char* name) override {
      seen.emplace_back(name);
      (void)disk_.removeFile((std::string("../A/B/") + name).c_str());
      return true;
    }
    std::vector<std::string> seen;

   private:
    Disk& disk_;
  } remover(scene.cached);
  EXPECT_TRUE(scene.cached.listDirectory("../A/B", remover));
  EXPECT_EQ(remover.seen, before);
  EXPECT_EQ(namesOf(scene.cached, "../A/B"), std::vector<std::string>{});
  EXPECT_EQ(resolve(scene.cached, "a/b/1"), "<none>");
}

// The cases that could go stale: each change goes through the caching disk
// once every directory on the way has been listed into it.
struct OwnChange {
  const char* name;
  std::function<void(Disk&, const std::string& root)> change;
  std::vector<std::pair<std::string, std::string>> expected;  // query, result
};

const OwnChange kOwnChanges[] = {
    {"directory created",
     [](Disk& d, const std::string&) {
       EXPECT_EQ(d.makeDirectory("../A/New"), FsError::kNone);
       create(d, "../A/New/n.sid");
     },
     {{"a/NEW", "../A/New"}, {"a/new/N.SID", "../A/New/n.sid"}}},
    {"directory renamed",
     [](Disk& d, const std::string&) { EXPECT_EQ(d.rename("../A/B", "../A/C"), FsError::kNone); },
     {{"a/b", "<none>"}, {"a/b/tune.sid", "<none>"}, {"a/c/tune.sid", "../A/C/tune.sid"}}},
    {"directory moved elsewhere without replacing",
     [](Disk& d, const std::string&) {
       // Without the one-step call the callers rename after its refusal.
       FsStatus error = d.renameNoReplace("../A/B", "../update/B2");
       EXPECT_EQ(error, ZOMA_LINUX_CALLS ? FsError::kNone : FsError::kNotSupported);
       if (error == FsError::kNotSupported) {
         EXPECT_EQ(d.rename("../A/B", "../update/B2"), FsError::kNone);
       }
     },
     {{"a/b", "<none>"}, {"update/b2/TUNE.sid", "../update/B2/tune.sid"}}},
    {"directory emptied",
     [](Disk& d, const std::string&) { EXPECT_EQ(d.removeFile("../A/B/tune.sid"), FsError::kNone); },
     {{"a/b", "../A/B"}, {"a/b/tune.sid", "<none>"}}},
    {"directory removed",
     [](Disk& d, const std::string&) {
       EXPECT_EQ(d.removeFile("../A/B/tune.sid"), FsError::kNone);
       EXPECT_EQ(d.removeDirectory("../A/B"), FsError::kNone);
     },
     {{"a/b", "<none>"}, {"a/b/tune.sid", "<none>"}}},
    {"directory removed by the call for files",
     [](Disk& d, const std::string&) {
       EXPECT_EQ(d.removeFile("../A/B/tune.sid"), FsError::kNone);
       EXPECT_EQ(d.removeFile("../A/B"), FsError::kNone);
     },
     {{"a/b", "<none>"}}},
    {"directory removed and made again in another case",
     [](Disk& d, const std::string&) {
       EXPECT_EQ(d.removeFile("../A/B/tune.sid"), FsError::kNone);
       EXPECT_EQ(d.removeDirectory("../A/B"), FsError::kNone);
       EXPECT_EQ(d.makeDirectory("../A/b"), FsError::kNone);
       create(d, "../A/b/fresh.sid");
     },
     {{"a/B", "../A/b"}, {"a/b/tune.sid", "<none>"}, {"A/B/Fresh.sid", "../A/b/fresh.sid"}}},
    {"file renamed within its directory",
     [](Disk& d, const std::string&) { EXPECT_EQ(d.rename("../A/B/tune.sid", "../A/B/Song.sid"), FsError::kNone); },
     {{"a/b/tune.sid", "<none>"}, {"a/b/song.sid", "../A/B/Song.sid"}}},
    {"file moved to another directory",
     [](Disk& d, const std::string&) { EXPECT_EQ(d.rename("../A/other.sid", "../A/B/other.sid"), FsError::kNone); },
     {{"a/other.sid", "<none>"}, {"a/b/OTHER.SID", "../A/B/other.sid"}}},
    {"second name for a file",
     [](Disk& d, const std::string&) { EXPECT_EQ(d.link("../A/other.sid", "../A/B/Linked.sid"), FsError::kNone); },
     {{"a/other.sid", "../A/other.sid"}, {"a/b/linked.SID", "../A/B/Linked.sid"}}},
    // Which of the two a lookup meets first is the file system's choice: the
    // comparison with the uncached result below decides.
    {"name that folds like an existing one",
     [](Disk& d, const std::string&) { create(d, "../A/B/TUNE.SID"); },
     {}},
    {"file made in the working directory by its plain name",
     [](Disk& d, const std::string&) { create(d, "Errors01.zom"); },
     {{"update/ERRORS01.ZOM", "../update/Errors01.zom"}}},
    {"file made by an absolute path",
     [](Disk& d, const std::string& root) { create(d, root + "/A/B/abs.sid"); },
     {{"a/b/ABS.sid", "../A/B/abs.sid"}}},
    {"file made through a link to its directory",
     [](Disk& d, const std::string&) { create(d, "ToB/linked.sid"); },
     {{"a/b/LINKED.sid", "../A/B/linked.sid"}, {"update/tob/linked.sid", "../update/ToB/linked.sid"}}},
    {"link to a directory removed",
     [](Disk& d, const std::string&) { EXPECT_EQ(d.removeFile("ToB"), FsError::kNone); },
     {{"update/tob", "<none>"}, {"a/b/tune.sid", "../A/B/tune.sid"}}},
    {"file made by a path through other directories",
     [](Disk& d, const std::string&) { create(d, "../update/../A/./B/dots.sid"); },
     {{"a/b/DOTS.sid", "../A/B/dots.sid"}}},
    {"file made and renamed in one directory, as a save does",
     [](Disk& d, const std::string&) {
       create(d, "../A/B/.zoma-1-1.tmp");
       EXPECT_EQ(d.rename("../A/B/.zoma-1-1.tmp", "../A/B/tune.sid"), FsError::kNone);
     },
     {{"a/b/tune.sid", "../A/B/tune.sid"}, {"a/b/.ZOMA-1-1.TMP", "<none>"}}},
};

// Every status the cache gives of paths is the system's: the kind and the
// identity, with and without following links.
void expectSameStatuses(Disk& disk, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    for (bool follow : {true, false}) {
      EntryStatus cached = disk.status(path.c_str(), follow), system = systemDisk().status(path.c_str(), follow);
      EXPECT_EQ(cached.kind, system.kind) << path << (follow ? "" : ", not following links");
      EXPECT_EQ(cached.inode, system.inode) << path << (follow ? "" : ", not following links");
    }
  }
}

// The paths each change of kOwnChanges makes, removes or passes through.
const std::vector<std::string> kChangedPaths = {
    "../A",          "../A/B",          "../A/b",           "../A/B/tune.sid",  "../A/B/TUNE.SID",
    "../A/B/Song.sid", "../A/B/other.sid", "../A/B/Linked.sid", "../A/b/fresh.sid", "../A/B/.zoma-1-1.tmp",
    "../A/B/abs.sid",  "../A/B/dots.sid",  "../A/B/linked.sid", "../A/other.sid",   "../update/B2",
    "ToB",           "ToB/linked.sid",  "Errors01.zom"};

// Makes change through the cache once its listings are kept, then compares
// every answer with the system's. Within one item, the statuses read before
// the change are trusted unless the change touched their directories.
void expectOwnChangeSeen(const OwnChange& change, bool realTimes, bool oneItem) {
  SCOPED_TRACE(std::string(change.name) + (realTimes ? "" : ", times never moving") +
               (oneItem ? ", all within one item" : ""));
  Scene scene;
  if (!realTimes) scene.counting.fixedTimes = FileTime{1000000000, 1};
  if (oneItem) scene.cached.beginItem();
  for (int round = 0; round < 2; ++round) expectSameAsUncached(scene.cached, kQueries);
  int listings = scene.counting.listings();
  expectSameAsUncached(scene.cached, kQueries);
  ASSERT_EQ(scene.counting.listings(), listings) << "the listings were not kept";

  // The statuses of the paths the change touches are trusted, or answered
  // from the kept listings, from here on.
  expectSameStatuses(scene.cached, kChangedPaths);
  change.change(scene.cached, scene.root);
  expectSameStatuses(scene.cached, kChangedPaths);
  for (const auto& [query, result] : change.expected) EXPECT_EQ(resolve(scene.cached, query), result) << query;
  std::vector<std::string> queries = kQueries;
  for (const auto& expected : change.expected) queries.push_back(expected.first);
  queries.push_back("a/b/Tune.Sid");
  expectSameAsUncached(scene.cached, queries);
}

TEST(CachingDiskTest, OwnChangesAreSeenAtOnce) {
  for (bool oneItem : {false, true}) {
    for (bool realTimes : {true, false}) {
      for (const OwnChange& change : kOwnChanges) expectOwnChangeSeen(change, realTimes, oneItem);
    }
  }
}

// Within an item, a directory's status read by a lookup, and a name that its
// kept listing lacks, are answered without asking the disk; a name the
// listing holds, and anything the tool changed, are asked.
TEST(CachingDiskTest, StatusesKnownWithinTheItemAreNotAskedAgain) {
  Scene scene;
  scene.cached.beginItem();
  for (int round = 0; round < 2; ++round) EXPECT_EQ(resolve(scene.cached, "a/b/tune.sid"), "../A/B/tune.sid");
  int directory = scene.counting.statusesOf("../A/B"), missing = scene.counting.statusesOf("../A/B/new.sid");
  EXPECT_EQ(scene.cached.status("../A/B", true).kind, EntryKind::kDirectory);
  EXPECT_EQ(scene.cached.status("../A/B/new.sid", false).kind, EntryKind::kMissing);
  EXPECT_EQ(scene.counting.statusesOf("../A/B"), directory);
  EXPECT_EQ(scene.counting.statusesOf("../A/B/new.sid"), missing);
  // Not following links, the directory's own status is asked; so is every
  // name the listing holds in any case, and one that is not plain ASCII.
  for (const char* asked : {"../A/B", "../A/B/TUNE.SID", "../A/B/n\xc3\xa9.sid"}) {
    int before = scene.counting.statusesOf(asked);
    (void)scene.cached.status(asked, std::string(asked) != "../A/B");
    EXPECT_EQ(scene.counting.statusesOf(asked), before + 1) << asked;
  }
  create(scene.cached, "../A/B/new.sid");
  EXPECT_EQ(scene.cached.status("../A/B/new.sid", false).kind, EntryKind::kRegular);
  EXPECT_EQ(scene.cached.removeFile("../A/B/new.sid"), FsError::kNone);
  EXPECT_EQ(scene.cached.status("../A/B/new.sid", false).kind, EntryKind::kMissing);
}

TEST(CachingDiskTest, DirectoryMadeWithTheNumberOfOneRemovedShowsItsOwnEntries) {
  const struct {
    const char* name;
    bool removedByTool;
    bool madeByTool;
  } cases[] = {{"removed and made by the tool", true, true},
               {"removed by the tool, made from outside", true, false},
               {"removed from outside, made by the tool", false, true}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    Scene scene;
    scene.counting.fixedTimes = FileTime{1000000000, 1};
    scene.counting.numbersByName = true;
    for (int round = 0; round < 2; ++round) EXPECT_EQ(resolve(scene.cached, "a/b/tune.sid"), "../A/B/tune.sid");
    ASSERT_EQ(::unlink((scene.root + "/A/B/tune.sid").c_str()), 0);
    if (each.removedByTool) EXPECT_EQ(scene.cached.removeDirectory("../A/B"), FsError::kNone);
    else ASSERT_EQ(::rmdir((scene.root + "/A/B").c_str()), 0);
    if (each.madeByTool) EXPECT_EQ(scene.cached.makeDirectory("../A/b"), FsError::kNone);
    else makeDirs(scene.root + "/A/b");
    writeFile(scene.root + "/A/b/fresh.sid", "f");
    // ../A itself is known changed only where the tool changed it.
    if (!each.removedByTool && !each.madeByTool) moveModificationTime(scene.root + "/A");
    EXPECT_EQ(resolve(scene.cached, "a/b/tune.sid"), "<none>");
    EXPECT_EQ(resolve(scene.cached, "a/b/FRESH.sid"), "../A/b/fresh.sid");
  }
}

// Changes made by another program while listings are kept.
struct OutsideChange {
  const char* name;
  std::function<void(const std::string& root)> change;
  std::vector<std::pair<std::string, std::string>> expected;  // query, result
};

const OutsideChange kOutsideChanges[] = {
    {"file added",
     [](const std::string& root) {
       writeFile(root + "/A/B/Added.sid", "a");
       moveModificationTime(root + "/A/B");
     },
     {{"a/b/ADDED.SID", "../A/B/Added.sid"}}},
    {"file removed",
     [](const std::string& root) {
       ASSERT_EQ(::unlink((root + "/A/B/tune.sid").c_str()), 0);
       moveModificationTime(root + "/A/B");
     },
     {{"a/b/tune.sid", "<none>"}}},
    {"name that folds like an existing one added",
     [](const std::string& root) {
       writeFile(root + "/A/B/TUNE.sid", "a");
       moveModificationTime(root + "/A/B");
     },
     {}},
    {"directory with a file added",
     [](const std::string& root) {
       makeDirs(root + "/A/New");
       writeFile(root + "/A/New/n.sid", "n");
       moveModificationTime(root + "/A");
     },
     {{"A/new/N.sid", "../A/New/n.sid"}}},
    {"directory replaced by another of the same name",
     [](const std::string& root) {
       ASSERT_EQ(::rename((root + "/A/B").c_str(), (root + "/B.old").c_str()), 0);
       makeDirs(root + "/A/B");
       writeFile(root + "/A/B/fresh.sid", "f");
       moveModificationTime(root + "/A");
     },
     {{"a/b/tune.sid", "<none>"}, {"a/b/FRESH.sid", "../A/B/fresh.sid"}}},
};

TEST(CachingDiskTest, ChangesFromOutsideAreSeenAtTheNextLookup) {
  for (const OutsideChange& change : kOutsideChanges) {
    SCOPED_TRACE(change.name);
    Scene scene;
    for (int round = 0; round < 2; ++round) expectSameAsUncached(scene.cached, kQueries);
    change.change(scene.root);
    for (const auto& [query, result] : change.expected) EXPECT_EQ(resolve(scene.cached, query), result) << query;
    std::vector<std::string> queries = kQueries;
    for (const auto& expected : change.expected) queries.push_back(expected.first);
    expectSameAsUncached(scene.cached, queries);
  }
}

nanoseconds testNow;
nanoseconds testClock() { return testNow; }

TEST(CachingDiskTest, ListingsOfDirectoriesChangedWithinTheSettleTimeAreNotKept) {
  using std::chrono::hours;
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const struct {
    nanoseconds age;  // of the last change when the listing is read
    bool wholeSeconds;
    bool kept;
  } cases[] = {
      {nanoseconds(0), false, false}, {milliseconds(19), false, false}, {milliseconds(20), false, true},
      {hours(1), false, true},        {-hours(1), false, false},       {milliseconds(1999), true, false},
      {seconds(2), true, true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(::testing::PrintToString(each.age.count()) + (each.wholeSeconds ? " ns, whole seconds" : " ns"));
    Scene scene;
    FileTime changed = {1700000000, each.wholeSeconds ? 0 : 123456789};
    testNow = seconds(changed.seconds) + nanoseconds(changed.nanoseconds) + each.age;
    CountingDisk fixed(systemDisk());
    fixed.fixedTimes = changed;
    CachingDisk cached(fixed, CachingDisk::kDefaultByteLimit, CachingDisk::kDefaultSettleTime, testClock);
    for (int round = 0; round < 3; ++round) EXPECT_EQ(resolve(cached, "a/b/TUNE.sid"), "../A/B/tune.sid");
    EXPECT_EQ(fixed.listings(), each.kept ? 6 : 9);
  }
}

// A directory whose listing is not kept is searched by the disk below, once
// for each name in any letter case within an item, until the tool changes
// anything.
TEST(CachingDiskTest, WithinAnItemANameIsSearchedForOnceWhereTheListingIsNotKept) {
  Scene scene;
  testNow = nanoseconds(0);  // every directory was changed "later": none settles
  CachingDisk cached(scene.counting, CachingDisk::kDefaultByteLimit, CachingDisk::kDefaultSettleTime, testClock);
  EXPECT_EQ(resolve(cached, "a/b/TUNE.sid"), "../A/B/tune.sid");
  EXPECT_EQ(resolve(cached, "a/b/TUNE.sid"), "../A/B/tune.sid");
  EXPECT_EQ(scene.counting.listingsOf("../A/B"), 2);  // before the first item, nothing is trusted

  cached.beginItem();
  for (const char* query : {"a/b/tune.sid", "A/B/TUNE.SID", "a/b/Missing", "a/b/MISSING"})
    EXPECT_EQ(resolve(cached, query), resolve(systemDisk(), query)) << query;
  EXPECT_EQ(scene.counting.listingsOf("../A/B"), 4);

  create(cached, "../A/B/missing");
  EXPECT_EQ(resolve(cached, "a/b/MISSING"), "../A/B/missing");
  EXPECT_EQ(scene.counting.listingsOf("../A/B"), 5);
  writeFile(scene.root + "/A/B/Outside.sid", "z");
  cached.beginItem();
  EXPECT_EQ(resolve(cached, "a/b/outside.SID"), "../A/B/Outside.sid");
}

TEST(CachingDiskTest, DisksThatTellNoTimesAreNotCached) {
  testing::MemDiskTraits noTimes;
  noTimes.identities = false;
  testing::MemDisk memory(noTimes);
  memory.addFile("/main/A/B/tune.sid", "x");
  CountingDisk counting(memory);
  CachingDisk cached(counting, CachingDisk::kDefaultByteLimit, nanoseconds(0));
  for (int round = 0; round < 3; ++round) EXPECT_EQ(resolve(cached, "a/B/Tune.sid"), "../A/B/tune.sid");
  EXPECT_EQ(counting.listings(), 9);
}

TEST(CachingDiskTest, LeastRecentlyUsedListingsMakeWayWithinTheByteLimit) {
  constexpr std::size_t kLimit = 8 * 1024;
  Scene scene(kLimit);
  for (int d = 0; d < 30; ++d) {
    makeDirs(scene.root + "/A/Dir" + std::to_string(d));
    for (int f = 0; f < 20; ++f)
      writeFile(scene.root + "/A/Dir" + std::to_string(d) + "/A_rather_long_tune_name_" + std::to_string(f), "t");
  }
  for (int f = 0; f < 400; ++f) writeFile(scene.root + "/A/B/too_many_to_keep_" + std::to_string(f), "t");
  for (int d = 0; d < 30; ++d) {
    std::string dir = "A/Dir" + std::to_string(d);
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(resolve(scene.cached, "a/dir" + std::to_string(d) + "/a_RATHER_long_tune_name_7"),
                "../" + dir + "/A_rather_long_tune_name_7");
      EXPECT_LE(scene.cached.keptBytes(), kLimit);
    }
  }
  EXPECT_GT(scene.cached.keptBytes(), kLimit / 2);
  int listings = scene.counting.listings();
  resolve(scene.cached, "a/dir29/x");  // the most recent: still kept, as are .. and ../A
  EXPECT_EQ(scene.counting.listings(), listings);
  resolve(scene.cached, "a/dir0/x");  // the oldest: gone
  EXPECT_EQ(scene.counting.listings(), listings + 1);
  // A directory larger than the limit is listed for every lookup, and answers right.
  for (int round = 0; round < 3; ++round)
    EXPECT_EQ(resolve(scene.cached, "a/b/TOO_MANY_TO_KEEP_399"), "../A/B/too_many_to_keep_399");
  EXPECT_EQ(scene.counting.listingsOf("../A/B"), 3);
  EXPECT_LE(scene.cached.keptBytes(), kLimit);
}

// Tells the cache of each item's start, as the tool does; before the item
// numbered outsideAt (from 1), runs outside.
class ItemStarts : public ItemObserver {
 public:
  explicit ItemStarts(CachingDisk* cache, int outsideAt = 0, std::function<void()> outside = nullptr)
      : cache_(cache), outsideAt_(outsideAt), outside_(std::move(outside)) {}
  ItemStart itemStarts(int, int, const ErrorLog&) override {
    if (++items_ == outsideAt_) outside_();
    if (cache_ != nullptr) cache_->beginItem();
    return ItemStart::kRun;
  }

 private:
  CachingDisk* cache_;
  int outsideAt_;
  std::function<void()> outside_;
  int items_ = 0;
};

// Runs a script in-process on disk from the update directory of collection
// and returns the error records. items, when given, hears of every item.
std::string runScriptOn(Disk& disk, const testing::Collection& collection, const std::string& script,
                        ItemObserver* items = nullptr) {
  testing::ScopedWorkDir work(collection.updateDir());
  collection.write("update/Update01.zom", script);
  TextFile reader(disk, "Update01.zom");
  FsStatus error;
  std::unique_ptr<OutputFile> errorFile = disk.createFile("Errors01.zom", 0664, false, error);
  EXPECT_NE(errorFile, nullptr);
  ErrorLog errors(errorFile.get(), 52);
  std::vector<char> buffer(kCopyBufferSize);
  ScriptRun run(disk, reader, errors, buffer.data(), 52);
  run.observer = items;
  ::testing::internal::CaptureStdout();  // the progress counter
  runScript(run, 100);
  ::testing::internal::GetCapturedStdout();
  if (errorFile) errorFile->finish();
  return collection.read("update/Errors01.zom");
}

std::string tune(const char* name) {
  testing::SidImage image;
  image.name = name;
  return image.bytes();
}

void fillCollection(const testing::Collection& collection) {
  collection.write("MUSICIANS/A/Old/one.sid", tune("One"));
  collection.write("MUSICIANS/A/Old/Two.sid", tune("Two"));
  collection.write("MUSICIANS/A/Old/TWO.SID", tune("TWO"));
  collection.write("MUSICIANS/B/Pair/keep.sid", tune("Keep"));
  collection.write("update/MUSICIANS/A/Fresh/new.sid", tune("New"));
  collection.write("update/Moved/m1.sid", tune("M1"));
  collection.write("update/Moved/M2.sid", tune("M2"));
  collection.mkdir("MUSICIANS/C/Empty");
}

// Every kind of item, names that differ only in letter case, directories
// created, filled, emptied, removed and made again.
constexpr const char kMixedScript[] =
    "MKDIR\nmusicians/a/FRESH\nMUSICIANS/C/empty\nmusicians/d\n"
    "MOVE\nupdate/musicians/a/fresh/NEW.SID\nmusicians/A/fresh/\n"
    "update/moved\nmusicians/d/\n"
    "musicians/a/old/one.sid\nMUSICIANS/B/pair/One.sid\n"
    "REPLACE\nmusicians/b/pair/ONE.sid\nmusicians/a/old/two.sid\n"
    "DELETE\nmusicians/c/EMPTY\nmusicians/c/empty\nmusicians/a/old/tWo.sid\nmusicians/d/m1.sid\n"
    "MKDIR\nmusicians/C/Empty\n"
    "MOVE\nmusicians/d/m2.sid\nmusicians/c/empty/\n"
    "TITLE\nmusicians/a/old/two.sid\nFirst\nmusicians/c/EMPTY/m2.SID\nSecond\nmusicians/a/fresh/new.sid\nThird\n"
    "musicians/d/m1.sid\nGone\n"
    "DELETE\nmusicians/d\nmusicians/D\nmusicians/c/empty/m2.sid\nmusicians/c/empty\n"
    "AUTHOR\nmusicians/b/pair/keep.sid\nSomeone\n";

TEST(CachingDiskScriptTest, ScriptGivesTheSameRecordsAndTreeAsUncached) {
  testing::Collection plain;
  fillCollection(plain);
  std::string plainRecords = runScriptOn(systemDisk(), plain, kMixedScript);
  EXPECT_NE(plainRecords, "");  // the script has failing items too
  for (int trust : {0, 1, 2}) {
    SCOPED_TRACE(trust == 0   ? "statuses read for every lookup"
                 : trust == 1 ? "statuses trusted within each item"
                              : "statuses of watched directories trusted from item to item");
    bool items = trust > 0;
    testing::Collection cachedCollection;
    fillCollection(cachedCollection);
    CountingDisk counting(systemDisk());
    CachingDisk cached(counting, CachingDisk::kDefaultByteLimit, nanoseconds(0));
    InotifyWatch watch;
    if (trust == 2) cached.watchWith(&watch);
    ItemStarts starts(&cached);
    EXPECT_EQ(runScriptOn(cached, cachedCollection, kMixedScript, items ? &starts : nullptr), plainRecords);
    EXPECT_EQ(cachedCollection.tree(), plain.tree());
    EXPECT_EQ(counting.listingsOf(".."), 2) << "the listings were not kept";
  }
}

// Adds a file from outside once the second item's tune has been saved.
class OutsideWriter : public CountingDisk {
 public:
  OutsideWriter(Disk& inner, std::function<void()> write) : CountingDisk(inner), write_(std::move(write)) {}
  FsStatus rename(const char* from, const char* to) override {
    FsStatus error = inner().rename(from, to);
    if (++renames_ == 2) write_();
    return error;
  }

 private:
  std::function<void()> write_;
  int renames_ = 0;
};

TEST(CachingDiskScriptTest, FileAddedFromOutsideBetweenTwoItemsIsFound) {
  testing::Collection collection;
  fillCollection(collection);
  std::string composers = collection.path("MUSICIANS/A");
  OutsideWriter writer(systemDisk(), [&] {
    collection.write("MUSICIANS/A/Newcomer/New.sid", tune("Outside"));
    moveModificationTime(composers);
  });
  CachingDisk cached(writer, CachingDisk::kDefaultByteLimit, nanoseconds(0));
  ItemStarts starts(&cached);
  EXPECT_EQ(runScriptOn(cached, collection,
                        "TITLE\nmusicians/a/old/one.sid\nFirst\nmusicians/a/old/one.sid\nSecond\n"
                        "MUSICIANS/A/NEWCOMER/new.sid\nThird\n",
                        &starts),
            "");
  EXPECT_EQ(collection.read("MUSICIANS/A/Newcomer/New.sid").substr(0x16, 6), std::string("Third\0", 6));
  // Read by the first two items and kept for the third.
  EXPECT_EQ(writer.listingsOf("../MUSICIANS"), 2);
  // Kept by the second item as well, and read again after the change.
  EXPECT_EQ(writer.listingsOf("../MUSICIANS/A"), 3);
}

// Items that change nothing end no trust by themselves: the start of the next
// item must.
TEST(CachingDiskScriptTest, FileAddedFromOutsideBetweenItemsThatChangeNothingIsFound) {
  testing::Collection collection;
  fillCollection(collection);
  CountingDisk counting(systemDisk());
  CachingDisk cached(counting, CachingDisk::kDefaultByteLimit, nanoseconds(0));
  ItemStarts starts(&cached, 3, [&] {
    collection.write("MUSICIANS/A/Newcomer.sid", tune("Outside"));
    moveModificationTime(collection.path("MUSICIANS/A"));
  });
  EXPECT_EQ(runScriptOn(cached, collection,
                        "TITLE\nmusicians/a/missing.sid\nFirst\nmusicians/a/lost.sid\nSecond\n"
                        "MUSICIANS/A/NEWCOMER.SID\nThird\n",
                        &starts),
            "Line 2, TITLE: File not found or permission denied.\n    musicians/a/missing.sid\n"
            "Line 4, TITLE: File not found or permission denied.\n    musicians/a/lost.sid\n");
  EXPECT_EQ(collection.read("MUSICIANS/A/Newcomer.sid").substr(0x16, 6), std::string("Third\0", 6));
  // Searched by the first item, kept by the second, read again after the change.
  EXPECT_EQ(counting.listingsOf("../MUSICIANS/A"), 3);
}


// A Scene whose kept listings are watched, with a directory outside the main
// directory reached through the link update/ToD: outside/X/D holding d.sid.
// Every directory shows the same times throughout.
struct WatchedScene : Scene {
  WatchedScene() {
    makeDirs(dir / "outside/X/D");
    writeFile(dir / "outside/X/D/d.sid", "d");
    EXPECT_EQ(::symlink((dir / "outside/X/D").c_str(), (root + "/update/ToD").c_str()), 0);
    counting.fixedTimes = FileTime{1000000000, 0};  // only the watch tells of changes
    cached.watchWith(&watch);
  }
  // Queries every path twice, as two items, so that every listing is kept and watched.
  void settle(const std::vector<std::string>& queries) {
    for (int round = 0; round < 2; ++round) {
      cached.beginItem();
      expectSameAsUncached(cached, queries);
    }
  }
  InotifyWatch watch;
};

const std::vector<std::string> kWatchedQueries = {"a/b/tune.sid", "A/other.sid", "update/tod/D.SID", "update/tob/TUNE.sid"};

// Each of kOwnChanges made as one batch of own changes, as a group commit
// makes them, where only the watch tells of changes: every answer is the
// system's after the batch ends, and at a read before it ends.
TEST(CachingDiskWatchTest, OwnChangesInABatchAreSeenAtItsEndOrAtTheFirstRead) {
  if (!ZOMA_LINUX_CALLS) GTEST_SKIP() << "this build has no kernel watch";
  for (bool readBeforeTheEnd : {false, true}) {
    for (const OwnChange& change : kOwnChanges) {
      SCOPED_TRACE(std::string(change.name) + (readBeforeTheEnd ? ", read before the batch ends" : ""));
      WatchedScene scene;
      scene.settle(kQueries);
      int listings = scene.counting.listings();
      expectSameAsUncached(scene.cached, kQueries);
      ASSERT_EQ(scene.counting.listings(), listings) << "the listings were not kept";
      expectSameStatuses(scene.cached, kChangedPaths);
      scene.cached.beginOwnChanges();
      change.change(scene.cached, scene.root);
      if (!readBeforeTheEnd) scene.cached.endOwnChanges();
      expectSameStatuses(scene.cached, kChangedPaths);
      for (const auto& [query, result] : change.expected) EXPECT_EQ(resolve(scene.cached, query), result) << query;
      std::vector<std::string> queries = kQueries;
      for (const auto& expected : change.expected) queries.push_back(expected.first);
      queries.push_back("a/b/Tune.Sid");
      expectSameAsUncached(scene.cached, queries);
      if (readBeforeTheEnd) scene.cached.endOwnChanges();
      scene.cached.beginItem();
      expectSameAsUncached(scene.cached, queries);
    }
  }
}

// A batch's changes cost no status query, under a watch; without one each
// change asks for the identities of the directories it changes, as outside
// a batch.
TEST(CachingDiskWatchTest, ABatchOfOwnChangesAsksNoStatusUnderAWatch) {
  if (!ZOMA_LINUX_CALLS) GTEST_SKIP() << "this build has no kernel watch";
  for (bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "watched" : "without a watch");
    WatchedScene scene;
    if (!watched) scene.cached.watchWith(nullptr);
    scene.settle(kQueries);
    for (const char* name : {"s1.sid", "s2.sid", "s3.sid"}) writeFile(scene.root + "/update/" + name, name);
    scene.counting.statused.clear();
    scene.cached.beginOwnChanges();
    for (const char* name : {"s1.sid", "s2.sid", "s3.sid"})
      EXPECT_EQ(scene.cached.rename((std::string("../update/") + name).c_str(), (std::string("../A/B/") + name).c_str()),
                FsError::kNone);
    EXPECT_EQ(scene.cached.removeFile("../A/other.sid"), FsError::kNone);
    if (watched) EXPECT_TRUE(scene.counting.statused.empty());
    else EXPECT_FALSE(scene.counting.statused.empty());
    scene.cached.endOwnChanges();
    EXPECT_EQ(resolve(scene.cached, "a/b/S2.SID"), "../A/B/s2.sid");
    expectSameAsUncached(scene.cached, {"a/b/s1.sid", "a/b/s3.sid", "a/other.sid", "update/s1.sid"});
  }
}

// Changes from outside.
const OutsideChange kUntimedChanges[] = {
    {"file added", [](const std::string& root) { writeFile(root + "/A/B/Added.sid", "a"); },
     {{"a/b/ADDED.SID", "../A/B/Added.sid"}}},
    {"file removed", [](const std::string& root) { ASSERT_EQ(::unlink((root + "/A/B/tune.sid").c_str()), 0); },
     {{"a/b/tune.sid", "<none>"}}},
    {"directory above replaced by another of the same name",
     [](const std::string& root) {
       ASSERT_EQ(::rename((root + "/A").c_str(), (root + "/A.old").c_str()), 0);
       makeDirs(root + "/A/B");
       writeFile(root + "/A/B/fresh.sid", "f");
     },
     {{"a/b/tune.sid", "<none>"}, {"a/b/FRESH.sid", "../A/B/fresh.sid"}}},
    // No watched directory changes: the path through the link leads elsewhere.
    {"directory above a link's target replaced",
     [](const std::string& root) {
       std::string outside = root + "/../outside";
       ASSERT_EQ(::rename((outside + "/X").c_str(), (outside + "/X.old").c_str()), 0);
       makeDirs(outside + "/X/D");
       writeFile(outside + "/X/D/other.sid", "o");
     },
     {{"update/tod/d.sid", "<none>"}, {"update/tod/OTHER.sid", "../update/ToD/other.sid"}}},
};

TEST(CachingDiskWatchTest, StatusesOfWatchedDirectoriesAreTrustedFromItemToItem) {
  if (!ZOMA_LINUX_CALLS) GTEST_SKIP() << "this build has no kernel watch";
  WatchedScene scene;
  makeDirs(scene.root + "/C");
  scene.settle(kWatchedQueries);
  scene.counting.statused.clear();
  scene.cached.beginItem();
  expectSameAsUncached(scene.cached, kWatchedQueries);
  EXPECT_EQ(scene.counting.statusesOf(".."), 0);
  EXPECT_EQ(scene.counting.statusesOf("../A"), 0);
  EXPECT_EQ(scene.counting.statusesOf("../A/B"), 0);
  // Reached through links: read again in every item.
  EXPECT_GE(scene.counting.statusesOf("../update/ToD"), 1);
  EXPECT_GE(scene.counting.statusesOf("../update/ToB"), 1);
  // A file saved as a tune is, in a directory that is not watched, changes no path.
  create(scene.cached, "../C/.new");
  EXPECT_EQ(scene.cached.rename("../C/.new", "../C/saved.sid"), FsError::kNone);
  scene.counting.statused.clear();
  scene.cached.beginItem();
  EXPECT_EQ(resolve(scene.cached, "c/SAVED.SID"), "../C/saved.sid");
  EXPECT_EQ(scene.counting.statusesOf(".."), 0);
}

TEST(CachingDiskWatchTest, ChangesFromOutsideAreSeenFromTheNextItemOn) {
  if (!ZOMA_LINUX_CALLS) GTEST_SKIP() << "this build has no kernel watch";
  for (const OutsideChange& change : kUntimedChanges) {
    SCOPED_TRACE(change.name);
    WatchedScene scene;
    scene.settle(kWatchedQueries);
    change.change(scene.root);
    scene.cached.beginItem();
    for (const auto& [query, result] : change.expected) EXPECT_EQ(resolve(scene.cached, query), result) << query;
    std::vector<std::string> queries = kWatchedQueries;
    for (const auto& expected : change.expected) queries.push_back(expected.first);
    expectSameAsUncached(scene.cached, queries);
  }
}

// The kernel keeps a bounded number of events: once events are lost, every
// kept listing goes, or the change to B, told after the loss, would be missed.
TEST(CachingDiskWatchTest, LostEventsDropEveryListing) {
  if (!ZOMA_LINUX_CALLS) GTEST_SKIP() << "this build has no kernel watch";
  WatchedScene scene;
  scene.settle(kWatchedQueries);
  int limit = 16384;
  if (std::FILE* file = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
    EXPECT_EQ(std::fscanf(file, "%d", &limit), 1);
    std::fclose(file);
  }
  std::string flood = scene.root + "/A/flood";
  for (int i = 0; i <= limit / 2; ++i) {
    writeFile(flood, "f");
    ASSERT_EQ(::unlink(flood.c_str()), 0);
  }
  writeFile(scene.root + "/A/B/Late.sid", "l");
  scene.cached.beginItem();
  EXPECT_EQ(resolve(scene.cached, "a/b/late.sid"), "../A/B/Late.sid");
}

}  // namespace
}  // namespace zoma

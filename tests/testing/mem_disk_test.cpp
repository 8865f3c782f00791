// The in-memory disk: what each crash model keeps of synced and unsynced bytes
// and names, its change hook and counts, its faults, also in the middle of a
// sync, and its answers on each kind of drive.
#include "testing/mem_disk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fs/cache/caching_disk.h"
#include "fs/path/path_text.h"

namespace zoma::testing {
namespace {

// The tree of a new MemDisk: the working directory and its parent.
constexpr const char kEmptyTree[] = "/main/\n/main/update/\n";
// Seeds enough for every combination of the few entries a test leaves unsynced.
constexpr std::uint64_t kSeeds = 64;

// Creates (or truncates) path and writes bytes; syncs them before closing when sync.
void putFile(Disk& disk, const char* path, const std::string& bytes, bool sync) {
  FsStatus error;
  // Not exclusive, so a path that exists is emptied and keeps its inode, while a new one gets a
  // name that its directory has not yet stored. A failed ASSERT ends only this helper; the calling
  // test runs on.
  std::unique_ptr<OutputFile> out = disk.createFile(path, 0644, false, error);
  ASSERT_NE(out, nullptr) << path;
  EXPECT_TRUE(out->write(bytes.data(), bytes.size()));
  if (sync) {
    EXPECT_TRUE(out->sync());
  }
  // Finishing stores nothing for a crash: without the sync above, the new bytes are lost in each
  // crash image.
  EXPECT_TRUE(out->finish());
}

// Every tree that kNamesMayBeLost images give over kSeeds seeds.
std::set<std::string> treesAfterCrash(const MemDisk& disk) {
  // A set folds the seeds that give the same tree, so comparing it with an expected set checks two
  // things at once: each expected outcome turns up for some seed, and no other outcome does.
  std::set<std::string> trees;
  for (std::uint64_t seed = 0; seed < kSeeds; ++seed) {
    trees.insert(disk.crashImage(CrashModel::kNamesMayBeLost, seed)->tree());
  }
  return trees;
}

// Files from addFile are durable from the start, which is why old.sid falls back to "before" and
// not to nothing. unsynced.sid has no durable bytes to fall back to, so its name survives with an
// empty file behind it.
TEST(MemDiskCrashTest, FileBytesSurviveOnlyOnceSynced) {
  MemDisk disk;
  disk.addFile("/main/update/old.sid", "before");
  putFile(disk, "unsynced.sid", "lost", false);
  putFile(disk, "synced.sid", "kept", true);
  putFile(disk, "old.sid", "rewritten", false);
  EXPECT_EQ(disk.tree(), std::string(kEmptyTree) +
                             "/main/update/old.sid=rewritten\n"
                             "/main/update/synced.sid=kept\n"
                             "/main/update/unsynced.sid=lost\n");
  EXPECT_EQ(disk.crashImage(CrashModel::kNamesKept)->tree(), std::string(kEmptyTree) +
                                                                 "/main/update/old.sid=before\n"
                                                                 "/main/update/synced.sid=kept\n"
                                                                 "/main/update/unsynced.sid=\n");
}

// Only the bytes of x.tmp are synced, and directory A is not synced at all. A's durable entries
// still lead x.sid and y.sid to the old inodes while its current ones lead to the new, so two
// names differ and each goes its own way: 2 * 2 = 4 trees.
TEST(MemDiskCrashTest, RenameIsKeptUnderNamesKeptAndMayBeUndoneUnderNamesMayBeLost) {
  MemDisk disk;
  disk.addFile("/main/A/x.sid", "old");
  disk.addFile("/main/A/y.sid", "old y");
  putFile(disk, "../A/x.tmp", "new", true);
  ASSERT_EQ(disk.rename("../A/x.tmp", "../A/x.sid"), FsError::kNone);
  putFile(disk, "../A/y.tmp", "new y", false);
  ASSERT_EQ(disk.rename("../A/y.tmp", "../A/y.sid"), FsError::kNone);
  const std::string base = "/main/\n/main/A/\n";
  // A file renamed over another before its bytes were synced comes back empty.
  EXPECT_EQ(disk.crashImage(CrashModel::kNamesKept)->tree(),
            base + "/main/A/x.sid=new\n/main/A/y.sid=\n/main/update/\n");
  // The temporary names were never on the device; each target is old or new.
  std::set<std::string> expected = {
      base + "/main/A/x.sid=old\n/main/A/y.sid=old y\n/main/update/\n",
      base + "/main/A/x.sid=new\n/main/A/y.sid=old y\n/main/update/\n",
      base + "/main/A/x.sid=old\n/main/A/y.sid=\n/main/update/\n",
      base + "/main/A/x.sid=new\n/main/A/y.sid=\n/main/update/\n",
  };
  EXPECT_EQ(treesAfterCrash(disk), expected);
}

TEST(MemDiskCrashTest, HardLinkNamesShareDurableBytes) {
  MemDisk disk;
  disk.addFile("/main/update/a.sid", "1");
  // The link and the directory sync come before any write, so both names are durable and the
  // images below can differ from the disk in bytes alone.
  ASSERT_EQ(disk.link("a.sid", "b.sid"), FsError::kNone);
  ASSERT_EQ(disk.syncDirectory("."), FsError::kNone);
  FsStatus error;
  // Keeps the one byte "1" and appends behind it. The sync falls between the two writes, so the
  // durable bytes are "12" while the current ones are "123", under either name.
  std::unique_ptr<OutputFile> out = disk.openToAppend("b.sid", 1, error);
  ASSERT_NE(out, nullptr);
  (void)out->write("2", 1);
  out->sync();
  (void)out->write("3", 1);
  out->finish();
  EXPECT_EQ(disk.contents("a.sid"), "123");
  std::unique_ptr<MemDisk> image = disk.crashImage(CrashModel::kNamesKept);
  EXPECT_EQ(image->tree(), std::string(kEmptyTree) + "/main/update/a.sid=12\n/main/update/b.sid=12\n");
  // Still one file in the image: its inode number is kept and a write through
  // one name shows through the other.
  EXPECT_EQ(image->status("a.sid", false).inode, disk.status("b.sid", false).inode);
  // Opened on the image, not on the disk: the image is a MemDisk of its own that can be written to
  // further. Keeping 2 bytes keeps all of "12", and the "x" goes behind them.
  out = image->openToAppend("a.sid", 2, error);
  ASSERT_NE(out, nullptr);
  (void)out->write("x", 1);
  out->finish();
  EXPECT_EQ(image->contents("b.sid"), "12x");
}

// Syncing "new" stores the names inside it, but the name "new" itself belongs to the working
// directory, which is not synced yet. If a crash drops that one entry, nothing reaches the two
// files any more and they go with it, although their bytes and names were stored.
TEST(MemDiskCrashTest, UnsyncedNewDirectoryVanishesOrStaysWhole) {
  MemDisk disk;
  ASSERT_EQ(disk.makeDirectory("new"), FsError::kNone);
  putFile(disk, "new/a.sid", "a", true);
  putFile(disk, "new/b.sid", "b", true);
  ASSERT_EQ(disk.syncDirectory("new"), FsError::kNone);
  const std::string vanished = kEmptyTree;
  const std::string stayed = vanished + "/main/update/new/\n/main/update/new/a.sid=a\n/main/update/new/b.sid=b\n";
  EXPECT_EQ(disk.crashImage(CrashModel::kNamesKept)->tree(), stayed);
  // std::mt19937_64 is the same everywhere, so these seeds are too.
  EXPECT_EQ(disk.crashImage(CrashModel::kNamesMayBeLost, 1)->tree(), vanished);
  // "new" is the only entry that differs, so a crash draws one random number here and its lowest
  // bit decides: 0 drops the directory, 1 keeps it. Another draw added to crashImage or
  // entriesAfterCrash before this one could swap what the fixed seeds give.
  EXPECT_EQ(disk.crashImage(CrashModel::kNamesMayBeLost, 3)->tree(), stayed);
  EXPECT_EQ(treesAfterCrash(disk), (std::set<std::string>{vanished, stayed}));
  // Once its parent is synced, it stays under every seed.
  ASSERT_EQ(disk.syncDirectory("."), FsError::kNone);
  EXPECT_EQ(treesAfterCrash(disk), std::set<std::string>{stayed});
}

// The reverse of the test above: the parent is synced, the new directory is not. The directory
// itself is there under each seed, while its two entries are drawn for separately, which gives the
// four trees. A file that is kept has its bytes, since those were synced.
TEST(MemDiskCrashTest, NewDirectoryEntriesNeedTheirOwnSync) {
  MemDisk disk;
  ASSERT_EQ(disk.makeDirectory("new"), FsError::kNone);
  ASSERT_EQ(disk.syncDirectory("."), FsError::kNone);
  putFile(disk, "new/a.sid", "a", true);
  putFile(disk, "new/b.sid", "b", true);
  const std::string dir = std::string(kEmptyTree) + "/main/update/new/\n";
  const std::string a = "/main/update/new/a.sid=a\n", b = "/main/update/new/b.sid=b\n";
  EXPECT_EQ(treesAfterCrash(disk), (std::set<std::string>{dir, dir + a, dir + b, dir + a + b}));
}

// A removal is a change of names like any other. The durable entry still leads to the inode, so a
// crash can bring the file back as long as its directory is not synced; under kNamesKept the
// removal holds.
TEST(MemDiskCrashTest, RemovedFileMayComeBackWithItsDurableBytes) {
  MemDisk disk;
  disk.addFile("/main/update/gone.sid", "durable");
  ASSERT_EQ(disk.removeFile("gone.sid"), FsError::kNone);
  EXPECT_EQ(disk.crashImage(CrashModel::kNamesKept)->tree(), kEmptyTree);
  EXPECT_EQ(treesAfterCrash(disk),
            (std::set<std::string>{kEmptyTree, std::string(kEmptyTree) + "/main/update/gone.sid=durable\n"}));
}

// Unsynced changes of every kind, in two directories.
void changeWithoutSync(MemDisk& disk) {
  disk.addFile("/main/A/keep.sid", "k");
  disk.addFile("/main/A/drop.sid", "d");
  disk.addFile("/main/update/over.sid", "o");
  // The bytes are synced so that, after the rename further down, over.sid reads "o" or "n" after a
  // crash, but is not empty.
  putFile(disk, "../A/new.sid", "n", true);
  ASSERT_EQ(disk.removeFile("../A/drop.sid"), FsError::kNone);
  ASSERT_EQ(disk.link("../A/keep.sid", "linked.sid"), FsError::kNone);
  ASSERT_EQ(disk.rename("../A/new.sid", "over.sid"), FsError::kNone);
  ASSERT_EQ(disk.makeDirectory("sub"), FsError::kNone);
  putFile(disk, "sub/deep.sid", "deep", true);
  FsStatus error;
  // Keeping 0 bytes empties the file and "K" replaces the "k". This is not synced, so keep.sid and
  // linked.sid, two names of one inode, still read "k" after a crash.
  std::unique_ptr<OutputFile> out = disk.openToAppend("../A/keep.sid", 0, error);
  ASSERT_NE(out, nullptr);
  (void)out->write("K", 1);
  out->finish();
}

// One sync of the file system has to cover the bytes of keep.sid, the names in three directories
// and the removal of drop.sid. Nothing differs afterwards, so the random crash model has nothing
// left to choose and gives the current tree under each seed.
TEST(MemDiskCrashTest, SyncFileSystemMakesEverythingSurvive) {
  MemDisk disk;
  changeWithoutSync(disk);
  ASSERT_EQ(disk.syncFileSystem("."), FsError::kNone);
  const std::string now = disk.tree();
  EXPECT_EQ(now, "/main/\n/main/A/\n/main/A/keep.sid=K\n/main/update/\n/main/update/linked.sid=K\n"
                 "/main/update/over.sid=n\n/main/update/sub/\n/main/update/sub/deep.sid=deep\n");
  EXPECT_EQ(disk.crashImage(CrashModel::kNamesKept)->tree(), now);
  EXPECT_EQ(treesAfterCrash(disk), std::set<std::string>{now});
}

// The opposite of syncing a file: the name is certain under each seed, but the bytes were not
// synced, so the file is empty.
TEST(MemDiskCrashTest, SyncDirectoryKeepsNamesButNotBytes) {
  MemDisk disk;
  putFile(disk, "a.sid", "bytes", false);
  ASSERT_EQ(disk.syncDirectory("."), FsError::kNone);
  EXPECT_EQ(treesAfterCrash(disk), std::set<std::string>{std::string(kEmptyTree) + "/main/update/a.sid=\n"});
}

// Cutting the journal to 3 bytes alters the current bytes only. Until the sync a crash gives back
// the whole "abcdef", not "abc" and not a mix; after it a crash gives "abcXY", without the "Z"
// written later.
TEST(MemDiskCrashTest, OpenToAppendThenCrash) {
  MemDisk disk;
  disk.addFile("/main/update/journal", "abcdef");
  FsStatus error;
  std::unique_ptr<OutputFile> out = disk.openToAppend("journal", 3, error);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(disk.contents("journal"), "abc");
  (void)out->write("XY", 2);
  EXPECT_EQ(disk.crashImage(CrashModel::kNamesKept)->contents("journal"), "abcdef");
  out->sync();
  (void)out->write("Z", 1);
  out->finish();
  EXPECT_EQ(disk.contents("journal"), "abcXYZ");
  EXPECT_EQ(disk.crashImage(CrashModel::kNamesKept)->contents("journal"), "abcXY");
  // The name was durable from the start, so the seed makes no difference to this file.
  EXPECT_EQ(disk.crashImage(CrashModel::kNamesMayBeLost, 7)->contents("journal"), "abcXY");
}

TEST(MemDiskCrashTest, CrashImageIsDeterministicPerSeedAndDurableThroughout) {
  MemDisk disk;
  changeWithoutSync(disk);
  std::set<std::string> trees;
  for (std::uint64_t seed = 0; seed < kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    std::unique_ptr<MemDisk> image = disk.crashImage(CrashModel::kNamesMayBeLost, seed);
    // Two images from the same seed have to agree, or a failure found under one seed could not be
    // repeated.
    EXPECT_EQ(disk.crashImage(CrashModel::kNamesMayBeLost, seed)->tree(), image->tree());
    // What is on the device survives a second crash whole.
    EXPECT_EQ(image->crashImage(CrashModel::kNamesMayBeLost, seed + 1)->tree(), image->tree());
    // An image sets its current bytes to the durable ones and its durable entries to the entries
    // it kept, so the two states are equal and a further crash has nothing to lose, under either
    // model.
    EXPECT_EQ(image->crashImage(CrashModel::kNamesKept)->tree(), image->tree());
    trees.insert(image->tree());
  }
  // Entries that differ: drop.sid in A; linked.sid, over.sid and sub in
  // update; deep.sid in sub, which counts only where sub is kept. Every one of
  // the 2 * 2 * 2 * 3 trees comes from some seed.
  EXPECT_EQ(trees.size(), 24u);
}

TEST(MemDiskCrashTest, ChangeHookFiresOncePerChange) {
  MemDisk disk;
  disk.addFile("/main/update/old.sid", "old");
  // addFile sets the scene and is not counted as a change, so the count and the hook both start
  // from zero here.
  EXPECT_EQ(disk.changeCount(), 0);
  long fired = 0;
  disk.onChange([&] { ++fired; });
  // Shared by the steps: createFile fills it, the calls up to finish use it, and openToAppend
  // replaces it. The steps therefore work only in the order given.
  std::unique_ptr<OutputFile> out;
  FsStatus error;
  char a[] = "a", b[] = "b";
  // Two blocks in one call, to show that changes are counted per write and not per block.
  Block blocks[] = {{a, 1}, {b, 1}};
  EntryStatus mode;
  mode.permissions = 0600;
  NameCollector names;
  PathText found;
  // One call on the disk and the number of changes it should add: 1 for a call that succeeds, 0
  // for one that fails or only asks.
  struct Step {
    const char* what;
    std::function<void()> run;
    long changes;
  };
  const Step steps[] = {
      {"createFile", [&] { out = disk.createFile("new.sid", 0644, true, error); }, 1},
      {"write", [&] { (void)out->write("ab", 2); }, 1},
      {"write of two blocks", [&] { out->write(blocks, 2); }, 1},
      {"sync", [&] { out->sync(); }, 1},
      {"takeOwnerAndMode", [&] { out->takeOwnerAndMode(mode); }, 1},
      {"finish", [&] { out->finish(); }, 1},
      {"openToAppend", [&] { out = disk.openToAppend("new.sid", 1, error); }, 1},
      {"failing openToAppend", [&] { disk.openToAppend("new.sid", 9, error); }, 0},
      {"makeDirectory", [&] { (void)disk.makeDirectory("sub"); }, 1},
      {"failing makeDirectory", [&] { (void)disk.makeDirectory("sub"); }, 0},
      {"link", [&] { (void)disk.link("new.sid", "sub/new.sid"); }, 1},
      {"rename", [&] { (void)disk.rename("old.sid", "sub/old.sid"); }, 1},
      {"failing renameNoReplace", [&] { (void)disk.renameNoReplace("sub/old.sid", "sub/new.sid"); }, 0},
      {"renameNoReplace", [&] { (void)disk.renameNoReplace("sub/old.sid", "sub/o.sid"); }, 1},
      {"removeFile", [&] { (void)disk.removeFile("sub/o.sid"); }, 1},
      {"failing removeFile", [&] { (void)disk.removeFile("sub/o.sid"); }, 0},
      {"syncDirectory", [&] { (void)disk.syncDirectory("sub"); }, 1},
      {"syncFileSystem", [&] { (void)disk.syncFileSystem("."); }, 1},
      {"failing syncDirectory", [&] { (void)disk.syncDirectory("missing"); }, 0},
      {"makeDirectory to remove", [&] { (void)disk.makeDirectory("empty"); }, 1},
      {"removeDirectory", [&] { (void)disk.removeDirectory("empty"); }, 1},
      {"queries", [&] {
         // Questions only: neither looking up a status or a name, nor listing, nor opening for
         // reading may fire the hook.
         disk.status("new.sid", false);
         disk.listDirectory(".", names);
         disk.findEntry(".", "NEW.SID", found);
         disk.openInput("new.sid", error);
       }, 0},
  };
  // The expected running total, checked after each step so that a wrong count is reported under
  // the step that caused it. Over the whole table it reaches 16.
  long total = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    total += step.changes;
    EXPECT_EQ(fired, total);
    EXPECT_EQ(disk.changeCount(), total);
  }
}

TEST(MemDiskCrashTest, HookSeesEachChangeComplete) {
  MemDisk disk;
  std::vector<std::string> images;
  // The hook takes a crash image in the middle of the call that fired it. A call that reported its
  // change too early would show up as an image still in the state before it, for example a.tmp in
  // place of a.sid after the rename.
  disk.onChange([&] { images.push_back(disk.crashImage(CrashModel::kNamesKept)->tree()); });
  putFile(disk, "a.tmp", "ab", true);
  ASSERT_EQ(disk.rename("a.tmp", "a.sid"), FsError::kNone);
  const std::string named = std::string(kEmptyTree) + "/main/update/a.tmp=";
  const std::vector<std::string> expected = {
      named + "\n",                                        // createFile
      named + "\n",                                        // write
      named + "ab\n",                                      // sync
      named + "ab\n",                                      // finish
      std::string(kEmptyTree) + "/main/update/a.sid=ab\n", // rename
  };
  EXPECT_EQ(images, expected);
}

TEST(MemDiskCrashTest, SyncsAreCountedByKind) {
  MemDisk disk;
  putFile(disk, "a.sid", "a", true);
  putFile(disk, "b.sid", "b", true);
  (void)disk.syncDirectory(".");
  // A file is no directory, so this sync fails, as does the one of a missing path below. Neither
  // may enter the counts.
  EXPECT_EQ(disk.syncDirectory("a.sid"), FsError::kNotFound);
  EXPECT_EQ(disk.syncFileSystem("missing"), FsError::kNotFound);
  (void)disk.syncFileSystem("/");
  EXPECT_EQ(disk.fileSyncCount(), 2);
  EXPECT_EQ(disk.directorySyncCount(), 1);
  EXPECT_EQ(disk.fileSystemSyncCount(), 1);
  // The sum of the kinds: 2 files, 1 directory and 1 file system. An image starts again from zero,
  // so syncs made after a crash can be counted on their own.
  EXPECT_EQ(disk.syncCount(), 4);
  EXPECT_EQ(disk.crashImage(CrashModel::kNamesKept)->syncCount(), 0);
}

TEST(MemDiskCrashTest, StatusTellsInodesAndLogicalTimes) {
  MemDisk disk;
  disk.addFile("/main/update/a.sid", "a");
  // Compares both parts of a time. The tests below ask only whether a time moved, not what it is,
  // since the disk's clock is a logical one.
  auto same = [](const FileTime& x, const FileTime& y) { return x.seconds == y.seconds && x.nanoseconds == y.nanoseconds; };
  EntryStatus dir = disk.status(".", false), file = disk.status("a.sid", false);
  EXPECT_EQ(dir.device, 1u);
  EXPECT_EQ(file.device, 1u);
  // The root, /main, the working directory and the file must have four different numbers. None may
  // be 0, which stands for "no such entry" when a path is located.
  std::set<FileIndex> inodes = {disk.status("/", false).inode, disk.status("..", false).inode, dir.inode, file.inode};
  EXPECT_EQ(inodes.size(), 4u);
  EXPECT_EQ(inodes.count(0), 0u);

  // A file's bytes change its times, not its directory's.
  putFile(disk, "a.sid", "b", false);
  EntryStatus rewritten = disk.status("a.sid", false);
  EXPECT_FALSE(same(rewritten.modified, file.modified));
  EXPECT_TRUE(same(disk.status(".", false).modified, dir.modified));
  // A new name changes its directory's times and the linked file's change time.
  ASSERT_EQ(disk.link("a.sid", "b.sid"), FsError::kNone);
  EntryStatus linked = disk.status("b.sid", false), after = disk.status(".", false);
  // Still the number from before the rewrite: createFile on an existing path empties the file in
  // place and does not make a new one.
  EXPECT_EQ(linked.inode, file.inode);
  // A link alters the file's entry count but not its bytes, so only the change time moves. The
  // directory gained a name, so both of its times move.
  EXPECT_TRUE(same(linked.modified, rewritten.modified));
  EXPECT_FALSE(same(linked.changed, rewritten.changed));
  EXPECT_FALSE(same(after.modified, dir.modified));
  EXPECT_FALSE(same(after.changed, dir.changed));
  EXPECT_EQ(after.inode, dir.inode);
}

TEST(MemDiskCrashTest, CachingDiskSeesChangesMadeBelowIt) {
  MemDisk disk;
  disk.addFile("/main/update/a.sid", "a");
  CachingDisk cache(disk);
  PathText found;
  ASSERT_TRUE(cache.findEntry(".", "A.SID", found));
  ASSERT_TRUE(cache.findEntry(".", "A.SID", found));  // the listing is kept from here
  for (const char* name : {"b.sid", "c.sid"}) {
    SCOPED_TRACE(name);
    // Written to the disk directly and not through the cache, which gets no call that could tell
    // it of the new name. The second round checks that a listing read afresh after b.sid does not
    // go stale in its turn.
    putFile(disk, name, "", false);
    ASSERT_TRUE(cache.findEntry(".", name, found));
    EXPECT_STREQ(found.text(), name);
  }
}

// A FUSE driver never hears of a sync of the whole file system: only a sync of
// a file stores its bytes, and only a sync of a directory its names.
TEST(MemDiskCrashTest, OnAFuseDriveOnlyFileAndDirectorySyncsStore) {
  // Default traits with a different sync reach: the traits say what the drive supports, the reach
  // how far a sync goes.
  MemDisk disk({}, SyncReach::kEachFile);
  EXPECT_EQ(disk.syncReach("."), SyncReach::kEachFile);
  disk.addFile("/main/update/old.sid", "old");
  putFile(disk, "old.sid", "new", false);
  putFile(disk, "made.sid", "made", false);
  // The call succeeds although nothing is stored, so a caller cannot learn from its answer that
  // the data is still at risk; it has to ask syncReach.
  ASSERT_EQ(disk.syncFileSystem("."), FsError::kNone);
  const std::string old = "/main/update/old.sid=old\n";
  const std::string unsyncedMade = std::string(kEmptyTree) + "/main/update/made.sid=\n" + old;
  EXPECT_EQ(disk.crashImage(CrashModel::kNamesKept)->tree(), unsyncedMade);
  // After that sync old.sid still has its old bytes, and made.sid is a name that may be lost, with
  // no bytes behind it. The sync of each file and then of the directory settles both.
  EXPECT_EQ(treesAfterCrash(disk), (std::set<std::string>{kEmptyTree + old, unsyncedMade}));
  ASSERT_EQ(disk.syncFile("old.sid"), FsError::kNone);
  ASSERT_EQ(disk.syncFile("made.sid"), FsError::kNone);
  ASSERT_EQ(disk.syncDirectory("."), FsError::kNone);
  EXPECT_EQ(treesAfterCrash(disk), std::set<std::string>{disk.tree()});
}

// A file rewritten and a new one, neither synced; for each kind of sync, the
// call that stores one of them.
struct SyncCall {
  // Must be the name under which the disk asks for faults, as failCall matches on it: "sync" is
  // the one on an open file, the others are calls on the disk.
  const char* call;
  std::function<bool(MemDisk&, OutputFile& rewritten)> run;
};

// Each call has something to store in the test below: "sync" and "syncFile" the bytes of a.sid,
// "syncDirectory" the new name b.sid, and "syncFileSystem" both.
const SyncCall kSyncCalls[] = {
    {"sync", [](MemDisk&, OutputFile& out) { return out.sync(); }},
    {"syncFile", [](MemDisk& disk, OutputFile&) { return disk.syncFile("a.sid") == FsError::kNone; }},
    {"syncDirectory", [](MemDisk& disk, OutputFile&) { return disk.syncDirectory(".") == FsError::kNone; }},
    {"syncFileSystem", [](MemDisk& disk, OutputFile&) { return disk.syncFileSystem(".") == FsError::kNone; }},
};

// A sync that fails stores nothing and is no change: a crash then leaves what
// it would have left before the sync. The same sync once the fault is hit
// stores what it stores.
TEST(MemDiskFaultTest, AFailedSyncStoresNothing) {
  for (const SyncCall& sync : kSyncCalls) {
    SCOPED_TRACE(sync.call);
    MemDisk disk;
    disk.addFile("/main/update/a.sid", "old");
    FsStatus error;
    std::unique_ptr<OutputFile> out = disk.createFile("a.sid", 0644, false, error);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(out->write("new", 3));
    // Gives the directory an unsynced name. Without it syncDirectory would have nothing to store,
    // and the last check, that the trees differ after the second try, would fail. The trees before
    // are a.sid=old alone and a.sid=old with an empty b.sid.
    putFile(disk, "b.sid", "b", false);
    const std::set<std::string> before = treesAfterCrash(disk);
    const long changes = disk.changeCount();
    disk.failCall(sync.call, 1, FsError::kIo);
    EXPECT_FALSE(sync.run(disk, *out));
    EXPECT_EQ(disk.changeCount(), changes);
    EXPECT_EQ(disk.syncCount(), 0);
    EXPECT_EQ(treesAfterCrash(disk), before);
    // Only a failed sync of the open file is remembered in the file. The other three fail in their
    // own return value and leave the writer without an error.
    EXPECT_EQ(out->error(), std::string(sync.call) == "sync" ? FsError::kIo : FsError::kNone);
    // The fault was for the first call, so the second goes through. For "sync" it returns true
    // even though the file still holds the earlier error, as sync answers for itself alone.
    EXPECT_TRUE(sync.run(disk, *out));
    EXPECT_EQ(disk.changeCount(), changes + 1);
    EXPECT_NE(treesAfterCrash(disk), before);
  }
}

// On a FUSE drive a step is stored one file at a time: a sync that fails in
// the middle leaves the files synced before it stored and the others as the
// device had them, and a crash image of the moment shows just that, without
// the fault.
TEST(MemDiskFaultTest, AFaultInTheMiddleOfTheSyncsLeavesTheFilesBeforeItStored) {
  MemDisk disk({}, SyncReach::kEachFile);
  const char* names[] = {"a.sid", "b.sid", "c.sid"};
  for (const char* name : names) {
    disk.addFile(std::string("/main/update/") + name, "old");
    putFile(disk, name, "new", false);
  }
  // A rule instead of a count: it fails each syncFile of b.sid until clearFaults, whatever was
  // called before.
  disk.failWhen([](const std::string& call, const std::string& path) {
    return call == "syncFile" && path == "b.sid" ? FsError::kIo : FsError::kNone;
  });
  FsStatus failed;
  for (const char* name : names) {
    failed = disk.syncFile(name);
    if (failed != FsError::kNone) break;
  }
  EXPECT_EQ(failed, FsStatus(FsError::kIo, "b.sid"));
  // a.sid counts as synced, b.sid failed, and the loop stopped before c.sid.
  EXPECT_EQ(disk.fileSyncCount(), 1);
  std::unique_ptr<MemDisk> image = disk.crashImage(CrashModel::kNamesKept);
  EXPECT_EQ(image->tree(), std::string(kEmptyTree) +
                               "/main/update/a.sid=new\n/main/update/b.sid=old\n/main/update/c.sid=old\n");
  // The image does not inherit the rule, so a recovery tested on it runs without the fault, while
  // the disk itself goes on failing.
  EXPECT_EQ(image->syncFile("b.sid"), FsError::kNone);
  EXPECT_EQ(disk.syncFile("b.sid"), FsError::kIo);
  disk.clearFaults();
  EXPECT_EQ(disk.syncFile("b.sid"), FsError::kNone);
}

// A write of several blocks stops at the first that fails, as a short write
// does: the blocks before it stay, unsynced, and the write is one change.
TEST(MemDiskFaultTest, AWriteStopsAtTheBlockThatFails) {
  // Two ways to stop at the same place. The fault hits the second block directly. With room for 3
  // bytes, "ab" takes 2 and leaves 1, which is too little for the 2 of "cd". Either way "ef" is
  // not tried.
  const struct {
    const char* what;
    std::function<void(MemDisk&)> plant;
    FsError error;
  } faults[] = {
      {"second block faulted", [](MemDisk& disk) { disk.failCall("write", 2, FsError::kIo); }, FsError::kIo},
      {"room for one block", [](MemDisk& disk) { disk.limitSpace(3); }, FsError::kNoSpace},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.what);
    MemDisk disk;
    FsStatus error;
    std::unique_ptr<OutputFile> out = disk.createFile("a.sid", 0644, true, error);
    ASSERT_NE(out, nullptr);
    // Stores the empty file before the fault is planted, so whatever a crash image shows later
    // would have to come from the write under test.
    ASSERT_TRUE(out->sync());
    fault.plant(disk);
    char ab[] = "ab", cd[] = "cd", ef[] = "ef";
    Block blocks[] = {{ab, 2}, {cd, 2}, {ef, 2}};
    const long changes = disk.changeCount();
    EXPECT_FALSE(out->write(blocks, 3));
    EXPECT_EQ(out->error(), FsStatus(fault.error, "a.sid"));
    EXPECT_EQ(disk.contents("a.sid"), "ab");
    EXPECT_EQ(disk.changeCount(), changes + 1);
    EXPECT_EQ(disk.crashImage(CrashModel::kNamesKept)->contents("a.sid"), "");
    // The file remembers the failed write, so the finish fails as well: a caller that checks only
    // the finish still learns of it.
    EXPECT_FALSE(out->finish());
  }
}

// As POSIX says: both names stay, and the call succeeds as one change.
TEST(MemDiskTest, ARenameOntoAnotherNameOfTheSameFileDoesNothing) {
  MemDisk disk;
  disk.addFile("/main/update/a.sid", "1");
  ASSERT_EQ(disk.link("a.sid", "b.sid"), FsError::kNone);
  // A rename that simply moved the entry would leave b.sid alone, so the tree is kept for
  // comparison.
  const std::string linked = disk.tree();
  const long changes = disk.changeCount();
  EXPECT_EQ(disk.rename("a.sid", "b.sid"), FsError::kNone);
  EXPECT_EQ(disk.tree(), linked);
  EXPECT_EQ(disk.changeCount(), changes + 1);
}

// A disk that tells no identities: what the cache and the status memo need
// to keep anything is missing.
TEST(MemDiskTest, WithoutIdentitiesDirectoriesTellNoInodeAndNothingTellsTimes) {
  MemDiskTraits traits;
  traits.identities = false;
  MemDisk disk(traits);
  disk.addFile("/main/update/a.sid", "a");
  putFile(disk, "b.sid", "b", false);
  // Without identities a directory reports inode 0 and all times are zero, but kinds stay right
  // and files keep distinct numbers, so two names can still be told to be one file or two.
  EntryStatus dir = disk.status(".", false), file = disk.status("b.sid", false);
  EXPECT_EQ(dir.kind, EntryKind::kDirectory);
  EXPECT_EQ(dir.inode, 0u);
  EXPECT_EQ(dir.changed, FileTime{});
  EXPECT_EQ(file.modified, FileTime{});
  EXPECT_NE(file.inode, 0u);
  EXPECT_NE(file.inode, disk.status("a.sid", false).inode);
  FsStatus error;
  std::unique_ptr<InputFile> in = disk.openInput("b.sid", error);
  ASSERT_NE(in, nullptr);
  EntryStatus opened;
  EXPECT_FALSE(in->entryStatus(opened));
}

// One call of a script, and what it answers on each of the four drives of
// DrivesAnswerAsTheirFileSystemsDo: ext4, ext4 with case folding, a drive
// without hard links or the no-replace rename, and one without permission bits.
struct Call {
  const char* what;
  std::function<std::string(Disk&)> run;
  // In the order of the variants at the end of the test: the index of the drive picks the answer.
  const char* answers[4];
};

// The kind a status tells and, for a failure, the path it names.
std::string named(const FsStatus& status) {
  // Indexed by the value of the error kind, so the order must follow FsError; the same goes for
  // EntryKind in described.
  const char* kinds[] = {"done", "not found", "exists", "not supported", "no space", "denied", "not empty", "io"};
  std::string out = kinds[static_cast<int>(status.kind())];
  return status.ok() ? out : out + " " + status.path();
}

// Tells only whether the open worked. The bytes reach the inode with the write, so the file is
// dropped without a finish and the tree at the end still shows them.
std::string created(Disk& disk, const char* path, bool exclusive, const char* bytes) {
  FsStatus error;
  std::unique_ptr<OutputFile> out = disk.createFile(path, 0664, exclusive, error);
  if (out) (void)out->write(bytes, std::strlen(bytes));
  return out ? std::string("created") : named(error);
}

std::string appended(Disk& disk, const char* path, FileSize keep) {
  FsStatus error;
  std::unique_ptr<OutputFile> out = disk.openToAppend(path, keep, error);
  if (out) (void)out->write("+", 1);
  return out ? std::string("appended") : named(error);
}

// Permissions are printed in decimal: 0777 appears as 511. A missing path gives zeros and cannot
// be listed.
std::string described(Disk& disk, const char* path) {
  EntryStatus status = disk.status(path, false);
  NameCollector names;
  const char* kinds[] = {"missing", "file", "directory", "other"};
  std::string out = std::string(kinds[static_cast<int>(status.kind)]) + " " + std::to_string(status.permissions) +
                    " " + std::to_string(status.size) + (disk.listDirectory(path, names) ? " listed:" : " unlisted");
  for (const std::string& name : names.names) out += " " + name;
  return out;
}

// The answers of the doubles this one replaced, which agreed on each: the
// in-memory disk with faults and the crash double.
TEST(MemDiskTest, DrivesAnswerAsTheirFileSystemsDo) {
  // Each call builds on those before it, so a step put in or taken out can change later answers.
  // After "rename to another case" the POSIX drive has no three.sid, yet both no-replace calls
  // answer "exists": a taken target is reported before a missing source. Three.sid still reads "1"
  // at the end because it shares the first one.sid's inode, while "truncate" writes to the file
  // that was renamed over that name.
  const Call script[] = {
      {"mkdir", [](Disk& d) { return named(d.makeDirectory("../A")); },
       {"done", "done", "done", "done"}},
      {"mkdir again", [](Disk& d) { return named(d.makeDirectory("../a")); },
       {"done", "exists ../a", "done", "done"}},
      {"mkdir below nothing", [](Disk& d) { return named(d.makeDirectory("../X/Y")); },
       {"not found ../X/Y", "not found ../X/Y", "not found ../X/Y", "not found ../X/Y"}},
      {"create", [](Disk& d) { return created(d, "../A/one.sid", true, "1"); },
       {"created", "created", "created", "created"}},
      {"create existing", [](Disk& d) { return created(d, "../A/ONE.sid", true, "x"); },
       {"created", "exists ../A/ONE.sid", "created", "created"}},
      {"create a directory", [](Disk& d) { return created(d, "../A", false, "x"); },
       {"io ../A", "io ../A", "io ../A", "io ../A"}},
      {"create below nothing", [](Disk& d) { return created(d, "../X/x.sid", false, "x"); },
       {"not found ../X/x.sid", "not found ../X/x.sid", "not found ../X/x.sid", "not found ../X/x.sid"}},
      {"create below a file", [](Disk& d) { return created(d, "../A/one.sid/x", false, "x"); },
       {"not found ../A/one.sid/x", "not found ../A/one.sid/x", "not found ../A/one.sid/x",
        "not found ../A/one.sid/x"}},
      {"link", [](Disk& d) { return named(d.link("../A/one.sid", "../A/two.sid")); },
       {"done", "done", "not supported ../A/one.sid", "done"}},
      {"link over a name", [](Disk& d) { return named(d.link("../A/one.sid", "../A/Two.sid")); },
       {"done", "exists ../A/one.sid", "not supported ../A/one.sid", "done"}},
      {"link a directory", [](Disk& d) { return named(d.link("../A", "../B")); },
       {"not found ../A", "not found ../A", "not supported ../A", "not found ../A"}},
      {"rename", [](Disk& d) { return named(d.rename("../A/two.sid", "three.sid")); },
       {"done", "done", "not found ../A/two.sid", "done"}},
      {"rename to another case", [](Disk& d) { return named(d.rename("three.sid", "Three.sid")); },
       {"done", "done", "not found three.sid", "done"}},
      {"no-replace over a name", [](Disk& d) { return named(d.renameNoReplace("three.sid", "../A/one.sid")); },
       {"exists three.sid", "exists three.sid", "not supported three.sid", "exists three.sid"}},
      {"no-replace", [](Disk& d) { return named(d.renameNoReplace("three.sid", "four.sid")); },
       {"exists three.sid", "exists three.sid", "not supported three.sid", "exists three.sid"}},
      {"rename a directory", [](Disk& d) { return named(d.rename("../A", "../B")); },
       {"not supported ../A", "not supported ../A", "not supported ../A", "not supported ../A"}},
      {"rename over a directory", [](Disk& d) { return named(d.rename("four.sid", "../a")); },
       {"io four.sid", "io four.sid", "io four.sid", "io four.sid"}},
      {"rename nothing", [](Disk& d) { return named(d.rename("missing", "x")); },
       {"not found missing", "not found missing", "not found missing", "not found missing"}},
      {"rename over a file", [](Disk& d) { return named(d.rename("four.sid", "../A/one.sid")); },
       {"done", "done", "done", "done"}},
      {"append beyond the end", [](Disk& d) { return appended(d, "../A/one.sid", 5); },
       {"io ../A/one.sid", "io ../A/one.sid", "io ../A/one.sid", "io ../A/one.sid"}},
      {"append to nothing", [](Disk& d) { return appended(d, "missing", 0); },
       {"not found missing", "not found missing", "not found missing", "not found missing"}},
      {"append", [](Disk& d) { return appended(d, "../A/ONE.SID", 1); },
       {"not found ../A/ONE.SID", "appended", "not found ../A/ONE.SID", "not found ../A/ONE.SID"}},
      {"truncate", [](Disk& d) { return created(d, "../A/one.sid", false, "2"); },
       {"created", "created", "created", "created"}},
      {"remove a full directory", [](Disk& d) { return named(d.removeDirectory("../A")); },
       {"not empty ../A", "not empty ../A", "not empty ../A", "not empty ../A"}},
      {"remove a full directory as a file", [](Disk& d) { return named(d.removeFile("../A")); },
       {"not empty ../A", "not empty ../A", "not empty ../A", "not empty ../A"}},
      {"remove a file as a directory", [](Disk& d) { return named(d.removeDirectory("../A/one.sid")); },
       {"not found ../A/one.sid", "not found ../A/one.sid", "not found ../A/one.sid", "not found ../A/one.sid"}},
      {"remove", [](Disk& d) { return named(d.removeFile("../A/one.sid")); },
       {"done", "done", "done", "done"}},
      {"remove nothing", [](Disk& d) { return named(d.removeFile("../A/one.sid")); },
       {"not found ../A/one.sid", "not found ../A/one.sid", "not found ../A/one.sid", "not found ../A/one.sid"}},
      {"remove a directory", [](Disk& d) { return named(d.removeDirectory("../A")); },
       {"not empty ../A", "done", "not empty ../A", "not empty ../A"}},
      {"remove an empty directory as a file", [](Disk& d) {
         (void)d.makeDirectory("E");
         // With case folding "e" finds the new directory E, and removeFile takes an empty
         // directory too. On the other drives "e" names nothing, so E stays and appears in their
         // listings and final trees.
         return named(d.removeFile("e"));
       },
       {"not found e", "done", "not found e", "not found e"}},
      {"status of the renamed-away file", [](Disk& d) { return described(d, "/main/update/four.sid"); },
       {"missing 0 0 unlisted", "missing 0 0 unlisted", "missing 0 0 unlisted", "missing 0 0 unlisted"}},
      {"status of a directory", [](Disk& d) { return described(d, "."); },
       {"directory 511 0 listed: Three.sid E", "directory 511 0 listed: Three.sid", "directory 511 0 listed: E",
        "directory 511 0 listed: Three.sid E"}},
      {"status of ../A", [](Disk& d) { return described(d, "../A"); },
       {"directory 511 0 listed: ONE.sid Two.sid", "missing 0 0 unlisted", "directory 511 0 listed: ONE.sid",
        "directory 511 0 listed: ONE.sid Two.sid"}},
  };
  struct Variant {
    const char* what;
    // In the values below the third switch is permission bits and the fourth case folding; empty
    // braces are the plain POSIX drive.
    MemDiskTraits traits;
    const char* tree;  // at the end of the script
  };
  const Variant variants[] = {
      {"POSIX", {},
       "/main/\n/main/A/\n/main/A/ONE.sid=x\n/main/A/Two.sid=1\n/main/a/\n/main/update/\n/main/update/E/\n"
       "/main/update/Three.sid=1\n"},
      {"case folding", {true, true, true, true}, "/main/\n/main/update/\n/main/update/Three.sid=1\n"},
      {"no hard links, no no-replace rename", {false, false, true, false},
       "/main/\n/main/A/\n/main/A/ONE.sid=x\n/main/a/\n/main/update/\n/main/update/E/\n"},
      {"no permission bits", {true, true, false, false},
       "/main/\n/main/A/\n/main/A/ONE.sid=x\n/main/A/Two.sid=1\n/main/a/\n/main/update/\n/main/update/E/\n"
       "/main/update/Three.sid=1\n"},
  };
  for (int v = 0; v < 4; ++v) {
    SCOPED_TRACE(variants[v].what);
    MemDisk disk(variants[v].traits);
    // There before the script starts: the taken target of the second no-replace call, and later
    // the source that is renamed over one.sid.
    disk.addFile("/main/update/four.sid", "4", 0600);
    for (const Call& call : script) EXPECT_EQ(call.run(disk), call.answers[v]) << call.what;
    // Catches side effects that no answer tells, such as a failed call that left a name behind.
    // Only with case folding is A gone, since ONE.sid did not become a second file there and the
    // directory could be emptied.
    EXPECT_EQ(disk.tree(), variants[v].tree);
  }
}

}  // namespace
}  // namespace zoma::testing

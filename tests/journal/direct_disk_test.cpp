#include "journal/direct_disk.h"

#include <gtest/gtest.h>

#include <string>

#include "journal/journal_file.h"
#include "journal/journal_format.h"
#include "journal/rollback.h"
#include "testing/journal_start.h"
#include "testing/mem_disk.h"
#include "testing/remembered_spellings.h"

namespace zoma {
namespace {

using testing::MemDisk;
using testing::startJournal;

void writeFile(Disk& disk, const char* path, const std::string& bytes) {
  FsStatus error;
  std::unique_ptr<OutputFile> out = disk.createFile(path, 0664, true, error);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->write(bytes.data(), bytes.size()));
  ASSERT_TRUE(out->finish());
}

// Each change made at once records what it leaves: the file renamed or
// linked into place (complete by then), nothing where a file is removed, and
// nothing known of a file the run is still to write.
TEST(DirectDiskTest, RecordsSayWhatEachChangeLeft) {
  MemDisk disk;
  disk.addFile("/main/A/x.sid", "old");
  disk.addFile("/main/A/gone.sid", "gone");
  JournalFile journal(disk, JournalPlace("../"));
  ASSERT_TRUE(startJournal(journal, 5));
  DirectDisk direct(disk, disk, journal, "/main/update", "/main");
  writeFile(direct, "../A/.zoma-1-1.tmp", "new x");
  ASSERT_EQ(direct.rename("../A/.zoma-1-1.tmp", "../A/x.sid"), FsError::kNone);
  writeFile(direct, "../A/.zoma-1-2.tmp", "new y");
  ASSERT_EQ(direct.renameNoReplace("../A/.zoma-1-2.tmp", "../A/y.sid"), FsError::kNone);
  ASSERT_EQ(direct.removeFile("../A/gone.sid"), FsError::kNone);

  Journal read;
  std::string problem;
  ASSERT_TRUE(decodeJournal(disk.contents("/main/.zoma-journal/journal"), read, problem)) << problem;
  std::string shown;
  for (const JournalRecord& record : read.records) {
    if (record.type == JournalRecord::kBegin) continue;
    shown += std::to_string(record.type) + " " + record.path + " " + std::to_string(record.left.kind);
    if (record.left.kind == LeftBehind::kFile) {
      bool same = record.left.hash == fnv64(disk.contents("/main/" + record.path));
      shown += " " + std::to_string(record.left.size) + (same ? " same" : " other");
    }
    shown += "\n";
  }
  // absent = 2, keep = 3; unknown = 0, file = 1, nothing = 2.
  EXPECT_EQ(shown,
            "2 A/.zoma-1-1.tmp 0\n"
            "3 A/x.sid 1 5 same\n"
            "2 A/.zoma-1-2.tmp 0\n"
            "2 A/y.sid 1 5 same\n"
            "3 A/gone.sid 2\n");
}

// Above a FUSE driver that folds case, the kernel still finds an entry under
// a spelling it met before, after the entry was removed under its own name.
// A file made or renamed onto that spelling takes a free name, as the
// listing tells, and no old version of it is kept.
TEST(DirectDiskTest, ASpellingTheKernelStillKnowsAfterItsEntryWentIsFree) {
  for (bool created : {false, true}) {
    SCOPED_TRACE(created ? "created in place" : "renamed into place");
    testing::MemDiskTraits traits;
    traits.caseFolding = true;
    traits.hardLinks = false;
    MemDisk disk(traits, SyncReach::kEachFile);
    disk.addFile("/main/A/Npo.sid", "old");
    testing::RememberedSpellings fuse(disk, "/main/update");
    JournalFile journal(disk, JournalPlace("../"));
    ASSERT_TRUE(startJournal(journal, 5));
    ASSERT_TRUE(testing::removeUnderStoredName(fuse, "../A/NPO.SID", "../A/Npo.sid"));

    DirectDisk direct(fuse, disk, journal, "/main/update", "/main");
    if (created) {
      FsStatus error;
      std::unique_ptr<OutputFile> out = direct.createFile("../A/NPO.SID", 0664, false, error);
      ASSERT_TRUE(out) << error.path();
      ASSERT_TRUE(out->write("new", 3));
      ASSERT_TRUE(out->finish());
    } else {
      writeFile(direct, "../A/.zoma-1-1.tmp", "new");
      ASSERT_EQ(direct.rename("../A/.zoma-1-1.tmp", "../A/NPO.SID"), FsError::kNone);
    }
    EXPECT_EQ(disk.contents("/main/A/NPO.SID"), "new");
    Journal read;
    std::string problem;
    ASSERT_TRUE(decodeJournal(disk.contents("/main/.zoma-journal/journal"), read, problem)) << problem;
    EXPECT_EQ(rollBack(disk, read, 1, "../", JournalPlace("../").file()), 0);
    EXPECT_FALSE(disk.exists("/main/A/NPO.SID"));
  }
}

// Every entry below the main directory, the journal directory left out.
std::string collectionTree(MemDisk& disk) { return testing::treeBelow(disk, "/main", kJournalDirName); }

// A run's changes made at once, as the command loop makes them: a file
// replaced and one brought through temporary names, and one removed.
void changeAtOnce(Disk& direct) {
  writeFile(direct, "../A/.zoma-1-1.tmp", "new x");
  ASSERT_EQ(direct.rename("../A/.zoma-1-1.tmp", "../A/x.sid"), FsError::kNone);
  writeFile(direct, "../A/.zoma-1-2.tmp", "new y");
  ASSERT_EQ(direct.renameNoReplace("../A/.zoma-1-2.tmp", "../A/y.sid"), FsError::kNone);
  ASSERT_EQ(direct.removeFile("../A/gone.sid"), FsError::kNone);
  ASSERT_EQ(direct.makeDirectory("../B"), FsError::kNone);
}

// What the changes are for: the collection changes as asked, the old
// versions are kept, and the journal takes every change back to the tree
// the run found, on drives with and without second names for a file.
TEST(DirectDiskTest, ChangesAreMadeAndTheirRecordsTakeThemBack) {
  for (bool hardLinks : {true, false}) {
    SCOPED_TRACE(hardLinks ? "hard links" : "no hard links");
    testing::MemDiskTraits traits;
    traits.hardLinks = hardLinks;
    MemDisk disk(traits);
    disk.addFile("/main/A/x.sid", "old");
    disk.addFile("/main/A/gone.sid", "gone");
    disk.addDirectory("/main/update");
    const std::string before = collectionTree(disk);
    JournalFile journal(disk, JournalPlace("../"));
    ASSERT_TRUE(startJournal(journal, 5));
    DirectDisk direct(disk, disk, journal, "/main/update", "/main");
    changeAtOnce(direct);
    EXPECT_EQ(collectionTree(disk),
              "/main/A/\n/main/A/x.sid=new x\n/main/A/y.sid=new y\n/main/B/\n/main/update/\n");
    // Old versions in the journal directory, by number: x.sid's, then gone.sid's.
    EXPECT_EQ(disk.contents(JournalPlace("/main/").kept(1)), "old");
    EXPECT_EQ(disk.contents(JournalPlace("/main/").kept(2)), "gone");

    Journal read;
    std::string problem;
    ASSERT_TRUE(decodeJournal(disk.contents("/main/.zoma-journal/journal"), read, problem)) << problem;
    EXPECT_EQ(rollBack(disk, read, 1, "../", JournalPlace("../").file()), 0);
    EXPECT_EQ(collectionTree(disk), before);
  }
}

// A change whose old version or record cannot be stored is not made: the
// failure is the change's, it names the path that failed (the journal file
// for its record), and the collection stays as it was.
TEST(DirectDiskTest, AChangeThatCannotBeRecordedIsNotMade) {
  const struct {
    const char* name;
    const char* call;
    FsError error;
    const char* path;
  } cases[] = {
      {"no second name for the old version", "link", FsError::kDenied, "../A/gone.sid"},
      {"the record cannot be written", "write", FsError::kNoSpace, "../.zoma-journal/journal"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    MemDisk disk;
    disk.addFile("/main/A/gone.sid", "gone");
    JournalFile journal(disk, JournalPlace("../"));
    ASSERT_TRUE(startJournal(journal, 5));
    DirectDisk direct(disk, disk, journal, "/main/update", "/main");
    disk.failCall(k.call, 1, k.error);
    EXPECT_EQ(direct.removeFile("../A/gone.sid"), FsStatus(k.error, k.path));
    EXPECT_EQ(disk.contents("/main/A/gone.sid"), "gone");
  }
}

}  // namespace
}  // namespace zoma

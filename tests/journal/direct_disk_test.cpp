#include "journal/direct_disk.h"

#include <gtest/gtest.h>

#include <string>

#include "journal/journal_file.h"
#include "journal/journal_format.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;

void writeFile(Disk& disk, const char* path, const std::string& bytes) {
  FsError error;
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
  JournalRecord begin;
  begin.type = JournalRecord::kBegin;
  begin.path = "update/Update05.zom";
  begin.errors = "update/Errors05.zom";
  begin.updateNumber = 5;
  FsError error;
  ASSERT_TRUE(journal.start(begin, error));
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

}  // namespace
}  // namespace zoma

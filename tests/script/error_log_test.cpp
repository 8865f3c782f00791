#include "script/error_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "script/keywords.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;

constexpr const char kPath[] = "/main/update/Errors05.zom";

std::string recordText(int line) {
  return "Line " + std::to_string(line) + ", DELETE: File or directory not found.\n    missing" +
         std::to_string(line) + "\n";
}

void recordLine(ErrorLog& log, int line) {
  std::string text = "missing" + std::to_string(line);
  log.record(line, kDelete, "File or directory not found.", text.c_str());
}

// Records up to the first that does not fit are whole in the file; that one
// and every later one are missing, and counted.
TEST(ErrorLogTest, RecordsThatCannotBeWrittenAreCountedAsMissing) {
  const std::size_t length = recordText(10).size();
  const struct {
    const char* name;
    long space;
    int written;
  } cases[] = {
      {"room for all", -1, 5},
      {"room for two and a half", static_cast<long>(length * 5 / 2), 2},
      {"no room", 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    MemDisk disk;
    FsStatus error;
    std::unique_ptr<OutputFile> out = disk.createFile(kPath, 0664, false, error);
    ASSERT_TRUE(out);
    if (k.space >= 0) disk.limitSpace(k.space);
    ErrorLog log(out.get(), 52);
    for (int line = 10; line < 15; ++line) recordLine(log, line);
    EXPECT_EQ(log.count(), 5);
    EXPECT_EQ(log.missing(), 5 - k.written);
    EXPECT_EQ(log.bytes(), length * static_cast<std::size_t>(k.written));
    EXPECT_EQ(log.writeError(), k.written == 5 ? FsError::kNone : FsError::kNoSpace);
    std::string whole;
    for (int line = 10; line < 10 + k.written; ++line) whole += recordText(line);
    // Whatever follows the whole records is a part of the next one.
    std::string file = disk.contents(kPath);
    EXPECT_EQ(file.substr(0, whole.size()), whole);
    EXPECT_EQ(recordText(10 + k.written).compare(0, file.size() - whole.size(), file, whole.size()), 0);
  }
}

// A run set back to an earlier item cuts the file after a whole record and
// writes on from there: records lost before that point stay missing.
TEST(ErrorLogTest, ARestartCountsWhatTheFileHolds) {
  const std::size_t length = recordText(10).size();
  MemDisk disk;
  FsStatus error;
  std::unique_ptr<OutputFile> out = disk.createFile(kPath, 0664, false, error);
  disk.limitSpace(static_cast<long>(length * 2));
  ErrorLog log(out.get(), 52);
  for (int line = 10; line < 14; ++line) recordLine(log, line);
  ASSERT_EQ(log.missing(), 2);
  // Set back to the third record, with room again.
  disk.limitSpace(-1);
  std::unique_ptr<OutputFile> again = disk.openToAppend(kPath, static_cast<FileSize>(length * 2), error);
  ASSERT_TRUE(again);
  log.restart(again.get(), 2, length * 2);
  recordLine(log, 12);
  EXPECT_EQ(log.missing(), 0);
  EXPECT_EQ(disk.contents(kPath), recordText(10) + recordText(11) + recordText(12));
  // Set back to a point after the first failure: those records stay missing.
  disk.limitSpace(0);
  recordLine(log, 13);
  disk.limitSpace(-1);
  std::unique_ptr<OutputFile> third = disk.openToAppend(kPath, static_cast<FileSize>(length * 3), error);
  log.restart(third.get(), 5, length * 3);
  recordLine(log, 15);
  EXPECT_EQ(log.count(), 6);
  EXPECT_EQ(log.missing(), 2);
}

// A held group's records wait in memory for its commit: dropped, they leave
// the file as it was and the count as at the point gone back to; written,
// each is whole in the file, and they can no longer be dropped (the file
// would have to be cut).
TEST(ErrorLogTest, HeldRecordsReachTheFileOnlyWhenWritten) {
  const std::size_t length = recordText(10).size();
  MemDisk disk;
  FsStatus error;
  std::unique_ptr<OutputFile> out = disk.createFile(kPath, 0664, false, error);
  ErrorLog log(out.get(), 52);
  recordLine(log, 10);
  log.hold(true);
  recordLine(log, 11);
  recordLine(log, 12);
  EXPECT_EQ(disk.contents(kPath), recordText(10));
  EXPECT_EQ(log.count(), 3);
  EXPECT_EQ(log.bytes(), 3 * length);
  EXPECT_EQ(log.missing(), 0);
  ASSERT_TRUE(log.dropHeld(2, 2 * length));
  EXPECT_EQ(log.count(), 2);
  recordLine(log, 13);
  ASSERT_TRUE(log.writeHeld());
  EXPECT_EQ(disk.contents(kPath), recordText(10) + recordText(11) + recordText(13));
  EXPECT_FALSE(log.dropHeld(2, 2 * length));
  EXPECT_EQ(log.count(), 3);
  // Holding ends with what is held written.
  recordLine(log, 14);
  log.hold(false);
  recordLine(log, 15);
  EXPECT_EQ(disk.contents(kPath), recordText(10) + recordText(11) + recordText(13) + recordText(14) + recordText(15));
  EXPECT_EQ(log.missing(), 0);
}

// Held records that do not fit when they are written are missing, as those
// written at once are, and the file can then only be cut.
TEST(ErrorLogTest, HeldRecordsThatCannotBeWrittenAreCountedAsMissing) {
  const std::size_t length = recordText(10).size();
  MemDisk disk;
  FsStatus error;
  std::unique_ptr<OutputFile> out = disk.createFile(kPath, 0664, false, error);
  ErrorLog log(out.get(), 52);
  log.hold(true);
  for (int line = 10; line < 13; ++line) recordLine(log, line);
  disk.limitSpace(static_cast<long>(length * 3 / 2));
  EXPECT_FALSE(log.writeHeld());
  EXPECT_EQ(log.count(), 3);
  EXPECT_EQ(log.missing(), 2);
  EXPECT_EQ(log.bytes(), length);
  EXPECT_EQ(log.writeError(), FsError::kNoSpace);
  EXPECT_EQ(disk.contents(kPath).substr(0, length), recordText(10));
  EXPECT_FALSE(log.dropHeld(1, length));
}

// A resumed run takes over the records of the interrupted one as written.
TEST(ErrorLogTest, EarlierRecordsCountAsWritten) {
  MemDisk disk;
  FsStatus error;
  std::unique_ptr<OutputFile> out = disk.createFile(kPath, 0664, false, error);
  ErrorLog log(out.get(), 52);
  log.addEarlier(3, 120);
  recordLine(log, 10);
  EXPECT_EQ(log.count(), 4);
  EXPECT_EQ(log.missing(), 0);
  EXPECT_EQ(log.bytes(), 120 + recordText(10).size());
}

}  // namespace
}  // namespace zoma

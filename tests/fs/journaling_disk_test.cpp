#include "fs/journaling_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fs/file_ops.h"
#include "fs/forwarding_disk.h"
#include "fs/path_text.h"
#include "fs/publish.h"
#include "fs/rollback.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;
using testing::MemDiskTraits;

constexpr char kJournal[] = "../.zoma-journal/journal";

class BytesWriter : public FileWriter {
 public:
  explicit BytesWriter(std::string bytes) : bytes_(std::move(bytes)) {}
  bool writeTo(OutputFile& out) override { return out.write(bytes_.data(), bytes_.size()); }

 private:
  std::string bytes_;
};

// As a tune is saved: the target's status, read first, comes with it (and
// with a replacement, the disk hears of it before the temporary file is made).
void publish(Disk& disk, const char* target, PublishMode mode, const std::string& bytes) {
  BytesWriter writer(bytes);
  FsError error;
  EntryStatus like = disk.status(target, true);
  publishFile(disk, target, mode, like.kind == EntryKind::kRegular ? &like : nullptr, writer, error);
}

// A replacement the disk hears of only when it happens.
void publishUnannounced(Disk& disk, const char* target, const std::string& bytes) {
  BytesWriter writer(bytes);
  FsError error;
  publishFile(disk, target, PublishMode::kReplace, nullptr, writer, error);
}

void copy(Disk& disk, const char* source, const char* destination) {
  static char buffer[kCopyBufferSize];
  PathText concerned;
  copyFile(disk, buffer, source, destination, true, concerned);
}

// What an update does to a tree, one step at a time, as the tool does it.
const std::vector<std::function<void(Disk&)>> kSteps = {
    [](Disk& d) { publish(d, "../A/new.sid", PublishMode::kNewFile, "new"); },
    [](Disk& d) { publish(d, "../A/old.sid", PublishMode::kReplace, "edited once"); },
    [](Disk& d) { publish(d, "../A/old.sid", PublishMode::kReplace, "edited twice"); },
    [](Disk& d) { d.removeFile("../A/gone.sid"); },
    [](Disk& d) { d.makeDirectory("../A/Dir"); },
    [](Disk& d) { publish(d, "../A/Dir/x.sid", PublishMode::kNewFile, "x"); },
    [](Disk& d) { d.removeDirectory("../A/Empty"); },
    [](Disk& d) { publish(d, "../A/gone.sid", PublishMode::kNewFile, "a new one of the old name"); },
    [](Disk& d) { d.removeFile("../A/new.sid"); },
    [](Disk& d) { publishUnannounced(d, "../A/gone.sid", "replaced unannounced"); },
    [](Disk& d) { copy(d, "../A/old.sid", "../A/copy.sid"); },
    [](Disk& d) { copy(d, "../A/gone.sid", "../A/copy.sid"); },
};

void buildTree(MemDisk& disk) {
  disk.addFile("/main/A/old.sid", "old", 0640);
  disk.addFile("/main/A/gone.sid", "gone");
  disk.addDirectory("/main/A/Empty");
}

// The tree once the journal directory is gone (read the journal first).
std::string collection(MemDisk& disk) {
  removeJournalDirectory(disk, "../.zoma-journal");
  return disk.tree();
}

Journal readBack(MemDisk& disk) {
  Journal journal;
  std::string problem;
  EXPECT_TRUE(decodeJournal(disk.contents("/main/.zoma-journal/journal"), journal, problem)) << problem;
  return journal;
}

JournalRecord beginRecord() {
  JournalRecord begin;
  begin.path = "update/Update01.zom";
  begin.errors = "update/Errors01.zom";
  begin.updateNumber = 1;
  return begin;
}

class JournalingDiskTest : public ::testing::TestWithParam<MemDiskTraits> {};

TEST_P(JournalingDiskTest, RollbackAfterAnyNumberOfStepsRestoresTheTree) {
  for (std::size_t done = 0; done <= kSteps.size(); ++done) {
    SCOPED_TRACE(done);
    MemDisk disk(GetParam());
    buildTree(disk);
    const std::string before = collection(disk);
    JournalingDisk journaled(disk, "update");
    FsError error;
    ASSERT_TRUE(journaled.start(beginRecord(), error));
    for (std::size_t s = 0; s < done; ++s) kSteps[s](journaled);
    if (done == kSteps.size()) {
      EXPECT_EQ(disk.contents("/main/A/old.sid"), "edited twice");
      EXPECT_FALSE(disk.exists("/main/A/Empty"));
      EXPECT_EQ(disk.contents("/main/A/gone.sid"), "replaced unannounced");
      EXPECT_EQ(disk.contents("/main/A/copy.sid"), "replaced unannounced");
    }
    EXPECT_EQ(rollBack(disk, readBack(disk), 0, "../", kJournal), 0);
    // Taken back record by record: the journal holds only its begin record.
    EXPECT_EQ(readBack(disk).records.size(), 1u);
    EXPECT_EQ(collection(disk), before);
    EXPECT_EQ(disk.permissions("/main/A/old.sid"), GetParam().permissionBits ? 0640u : 0777u);
  }
}

TEST_P(JournalingDiskTest, ChangeThatFailsOrNeverHappensIsPassedOver) {
  // Every changing call in turn fails, each time it is made, until the steps
  // make it no more often: the run stops there, as a killed one would. A
  // temporary name found taken (kExists) makes the publisher go on with the next.
  struct Fault {
    const char* call;
    FsError error;
  } faults[] = {{"createFile", FsError::kIo}, {"createFile", FsError::kExists}, {"rename", FsError::kIo},
                {"renameNoReplace", FsError::kIo}, {"link", FsError::kIo}, {"removeFile", FsError::kIo},
                {"makeDirectory", FsError::kIo}, {"removeDirectory", FsError::kIo}, {"write", FsError::kIo}};
  for (const Fault& fault : faults) {
    // Runs every step with the count-th call failing (none: 0); how often the call was made.
    const auto run = [&](long count) {
      SCOPED_TRACE(std::string(fault.call) + (fault.error == FsError::kExists ? " taken #" : " #") +
                   std::to_string(count));
      MemDisk disk(GetParam());
      buildTree(disk);
      const std::string before = collection(disk);
      JournalingDisk journaled(disk, "update");
      FsError error;
      EXPECT_TRUE(journaled.start(beginRecord(), error));
      const auto madeSoFar = [&] { return std::count(disk.calls().begin(), disk.calls().end(), fault.call); };
      const long madeBefore = madeSoFar();
      if (count > 0) disk.failCall(fault.call, static_cast<int>(count), fault.error);
      for (const auto& step : kSteps) step(journaled);
      disk.clearFaults();
      const long made = madeSoFar() - madeBefore;
      rollBack(disk, readBack(disk), 0, "../", kJournal);
      EXPECT_EQ(collection(disk), before);
      return made;
    };
    const long made = std::max(run(0), 3L);
    for (long count = 1; count <= made; ++count) run(count);
  }
}

TEST_P(JournalingDiskTest, RollbackStartedAgainTakesNothingBackTwice) {
  MemDisk disk(GetParam());
  buildTree(disk);
  const std::string before = collection(disk);
  JournalingDisk journaled(disk, "update");
  FsError error;
  ASSERT_TRUE(journaled.start(beginRecord(), error));
  for (const auto& step : kSteps) step(journaled);
  Journal journal = readBack(disk);
  // The first rollback stops after half of the records; the second starts over
  // from what the journal then says.
  Journal half = journal;
  half.records.erase(half.records.begin() + 1, half.records.begin() + static_cast<long>(journal.records.size() / 2));
  half.offsets.erase(half.offsets.begin() + 1, half.offsets.begin() + static_cast<long>(journal.records.size() / 2));
  rollBack(disk, half, 0, "../", kJournal);
  EXPECT_EQ(rollBack(disk, readBack(disk), 0, "../", kJournal), 0);
  EXPECT_EQ(collection(disk), before);
}

// An item's record is written with its first change: items that change
// nothing cost no write, and every record still precedes the changes after it.
TEST(JournalingDiskItemTest, ItemRecordsAreWrittenWithTheFirstChangeAfterThem) {
  MemDisk disk(MemDiskTraits{});
  buildTree(disk);
  JournalingDisk journaled(disk, "update");
  FsError error;
  ASSERT_TRUE(journaled.start(beginRecord(), error));
  journaled.item(3, 1, 0, 0);
  journaled.item(5, 1, 40, 1);
  EXPECT_EQ(readBack(disk).records.size(), 1u);
  kSteps[0](journaled);
  journaled.item(9, 2, 80, 2);
  journaled.finish(0);
  std::vector<JournalRecord::Type> types;
  std::vector<std::uint64_t> lines;
  for (const JournalRecord& record : readBack(disk).records) {
    types.push_back(record.type);
    if (record.type == JournalRecord::kItem) lines.push_back(record.numbers[0]);
  }
  using R = JournalRecord;
  EXPECT_EQ(types, (std::vector<R::Type>{R::kBegin, R::kItem, R::kItem, R::kAbsent, R::kAbsent, R::kItem, R::kFinish}));
  EXPECT_EQ(lines, (std::vector<std::uint64_t>{3, 5, 9}));
}

// Notes every change that passes through it.
class ChangeLog : public ForwardingDisk {
 public:
  using ForwardingDisk::ForwardingDisk;
  std::unique_ptr<OutputFile> createFile(const char* path, mode_t mode, bool exclusive, FsError& error) override {
    changes.push_back(std::string("create ") + path);
    return inner_.createFile(path, mode, exclusive, error);
  }
  FsError rename(const char* from, const char* to) override {
    changes.push_back(std::string("rename ") + from + " " + to);
    return inner_.rename(from, to);
  }
  FsError link(const char* from, const char* to) override {
    changes.push_back(std::string("link ") + from + " " + to);
    return inner_.link(from, to);
  }
  std::vector<std::string> changes;
};

// The journal file and second names of kept files go through the journal's
// own disk; a removal, which changes the file's directory, goes through base.
TEST(JournalingDiskOwnTest, ChangesInsideTheJournalDirectoryGoThroughItsOwnDisk) {
  MemDisk disk(MemDiskTraits{});
  buildTree(disk);
  const std::string before = collection(disk);
  ChangeLog base(disk);
  JournalingDisk journaled(base, "update", &disk);
  FsError error;
  ASSERT_TRUE(journaled.start(beginRecord(), error));
  kSteps[1](journaled);  // replaces old.sid: its old version gets a second name
  kSteps[3](journaled);  // removes gone.sid: it moves into the journal directory
  EXPECT_EQ(base.changes.size(), 3u);
  EXPECT_EQ(base.changes[0].substr(0, 17), "create ../A/.zoma");
  EXPECT_EQ(base.changes[1].substr(0, 17), "rename ../A/.zoma");
  EXPECT_EQ(base.changes[2], "rename ../A/gone.sid ../.zoma-journal/2");
  EXPECT_EQ(rollBack(disk, readBack(disk), 0, "../", kJournal), 0);
  EXPECT_EQ(collection(disk), before);
}

// Notes every status query that reaches the disk below the journal.
class StatusLog : public ForwardingDisk {
 public:
  using ForwardingDisk::ForwardingDisk;
  EntryStatus status(const char* path, bool followLinks) override {
    queries.push_back(path);
    return inner_.status(path, followLinks);
  }
  std::vector<std::string> queries;
};

// What a replacement costs below the journal: the caller's one status query
// of the target and one journal write, which carries the item's record along.
TEST(JournalingDiskCostTest, ReplacementCostsOneStatusQueryAndOneJournalWrite) {
  using R = JournalRecord;
  struct Case {
    const char* name;
    std::function<void(Disk&)> replace;
    const char* calls;  // every call that reaches the disk, in order ("write": the journal's, then the data's)
    std::vector<R::Type> records;
  } cases[] = {
      {"tune saved over an old one", [](Disk& d) { publish(d, "../A/old.sid", PublishMode::kReplace, "saved"); },
       "write link createFile write finish rename", {R::kItem, R::kKeep, R::kAbsent}},
      {"copy over a file", [](Disk& d) { copy(d, "../A/gone.sid", "../A/old.sid"); },
       "openInput write link createFile write finish rename", {R::kItem, R::kKeep, R::kAbsent}},
      {"copy to a free name", [](Disk& d) { copy(d, "../A/gone.sid", "../A/copy.sid"); },
       "openInput write createFile write finish rename", {R::kItem, R::kAbsent, R::kAbsent}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemDisk disk(MemDiskTraits{});
    buildTree(disk);
    const std::string before = collection(disk);
    StatusLog below(disk);
    JournalingDisk journaled(below, "update");
    FsError error;
    ASSERT_TRUE(journaled.start(beginRecord(), error));
    const std::size_t callsBefore = disk.calls().size();
    below.queries.clear();
    journaled.item(7, 1, 0, 0);
    c.replace(journaled);
    std::string calls;
    for (std::size_t i = callsBefore; i < disk.calls().size(); ++i) calls += (calls.empty() ? "" : " ") + disk.calls()[i];
    EXPECT_EQ(calls, c.calls);
    ASSERT_EQ(below.queries.size(), 1u);
    EXPECT_EQ(below.queries[0].rfind("../A/", 0), 0u) << below.queries[0];
    std::vector<R::Type> records;
    for (const JournalRecord& record : readBack(disk).records) records.push_back(record.type);
    records.erase(records.begin());  // the begin record
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(rollBack(disk, readBack(disk), 0, "../", kJournal), 0);
    EXPECT_EQ(collection(disk), before);
  }
}

TEST(JournalingDiskPathTest, JournalPathsAreRelativeToTheMainDirectory) {
  MemDisk disk;
  JournalingDisk journaled(disk, "Update");
  EXPECT_EQ(journaled.journalPath("../A/b.sid"), "A/b.sid");
  EXPECT_EQ(journaled.journalPath("Errors01.zom"), "Update/Errors01.zom");
  EXPECT_EQ(journaled.journalPath("../.zoma-journal/3"), "");
  EXPECT_EQ(journaled.journalPath("../../outside"), "");
  EXPECT_EQ(journaled.journalPath("/etc/passwd"), "");
}

INSTANTIATE_TEST_SUITE_P(FileSystems, JournalingDiskTest,
                         ::testing::Values(MemDiskTraits{}, MemDiskTraits{false, false, false, true}),
                         [](const ::testing::TestParamInfo<MemDiskTraits>& info) {
                           return info.param.hardLinks ? std::string("ext4") : std::string("fat");
                         });

}  // namespace
}  // namespace zoma

/*
 * Runs publishFile on an in-memory disk and checks the result code, the error and the directory
 * tree afterwards. Publishing writes the bytes to a temporary file beside the target, finishes it,
 * and then gives it the target's name, so a failure at any stage must leave the tree unchanged.
 * Each test runs once per entry of kFileSystems, whose traits decide which calls can give the
 * name. The disk logs its calls and can be told to fail one or to run out of space.
 */
#include "fs/publish.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fs/forwarding_disk.h"
#include "fs/path/path_text.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;
using testing::MemDiskTraits;

// The file systems a collection lives on, as far as publishing is concerned.
struct FileSystemCase {
  const char* name;
  MemDiskTraits traits;
  const char* namingCalls;  // the calls that give a new file its name, in order
};

// The means are tried in this order: renameNoReplace, then link followed by removal of the
// temporary name, then a plain rename. On fat the first two are refused, so its list shows all
// three.
const FileSystemCase kFileSystems[] = {
    {"ext4", {}, "renameNoReplace"},
    {"no_noreplace_rename", {false, true, true, false}, "renameNoReplace link removeFile"},
    {"fat", {false, false, false, true}, "renameNoReplace link rename"},
    {"casefolded_ext4", {true, true, true, true}, "renameNoReplace"},
};

class BytesWriter : public FileWriter {
 public:
  explicit BytesWriter(std::string bytes) : bytes_(std::move(bytes)) {}
  bool writeTo(OutputFile& out) override {
    // Two pieces, so that a fault can hit the second.
    std::size_t half = bytes_.size() / 2;
    // The second piece is written even when the first failed, and the result is true only if both
    // succeeded. Ten bytes go out as five and five, three as one and two.
    bool first = out.write(bytes_.data(), half);
    return out.write(bytes_.data() + half, bytes_.size() - half) && first;
  }

 private:
  std::string bytes_;
};

class PublishTest : public ::testing::TestWithParam<FileSystemCase> {
 protected:
  PublishTest() : disk_(GetParam().traits) { disk_.addDirectory("/main/A"); }

  PublishResult publish(const char* target, PublishMode mode, const std::string& bytes,
                        const EntryStatus* like = nullptr) {
    BytesWriter writer(bytes);
    return publishFile(disk_, target, mode, like, writer, error_);
  }

  // The calls that came after createFile's writes, as one line.
  std::string namingCalls() const {
    std::string out;
    bool after = false;
    for (const std::string& call : disk_.calls()) {
      if (after) out += (out.empty() ? "" : " ") + call;
      // Set after the test above, so finish itself is left out and the list starts with the call
      // after it.
      if (call == "finish") after = true;
    }
    return out;
  }

  MemDisk disk_;
  FsStatus error_;
};

TEST_P(PublishTest, NewFileTakesItsNameWithTheBestMeansAtHand) {
  disk_.addFile("/main/A/old.sid", "old");
  ASSERT_EQ(publish("../A/new.sid", PublishMode::kNewFile, "new bytes"), PublishResult::kDone);
  EXPECT_EQ(namingCalls(), GetParam().namingCalls);
  EXPECT_EQ(disk_.tree(), "/main/\n/main/A/\n/main/A/new.sid=new bytes\n/main/A/old.sid=old\n/main/update/\n");
}

TEST_P(PublishTest, NewFileNeverReplacesAnExistingOne) {
  disk_.addFile("/main/A/old.sid", "old");
  // Where case folds, OLD.SID is the same entry and must be refused as well; elsewhere it would be
  // a free name, so the first target is repeated.
  const char* targets[] = {"../A/old.sid", GetParam().traits.caseFolding ? "../A/OLD.SID" : "../A/old.sid"};
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    EXPECT_EQ(publish(target, PublishMode::kNewFile, "new"), PublishResult::kTargetExists);
    EXPECT_EQ(disk_.tree(), "/main/\n/main/A/\n/main/A/old.sid=old\n/main/update/\n");
  }
}

TEST_P(PublishTest, ReplaceSwapsTheCompleteFileInAndKeepsThePermissionBits) {
  disk_.addFile("/main/A/old.sid", "old", 0600);
  EntryStatus like = disk_.status("../A/old.sid", true);
  ASSERT_EQ(publish("../A/old.sid", PublishMode::kReplace, "replaced", &like), PublishResult::kDone);
  EXPECT_EQ(disk_.tree(), "/main/\n/main/A/\n/main/A/old.sid=replaced\n/main/update/\n");
  EXPECT_EQ(disk_.permissions("/main/A/old.sid"), GetParam().traits.permissionBits ? 0600u : 0777u);
}

TEST_P(PublishTest, EveryFailureLeavesTheTreeAsItWas) {
  struct Fault {
    const char* call;
    int count;
    FsError error;
    PublishResult result;
  } faults[] = {
      {"createFile", 1, FsError::kDenied, PublishResult::kCannotCreate},
      {"write", 2, FsError::kIo, PublishResult::kWriteFailed},
      {"finish", 1, FsError::kIo, PublishResult::kWriteFailed},
      {"rename", 1, FsError::kIo, PublishResult::kCannotName},
  };
  disk_.addFile("/main/A/old.sid", "old");
  const std::string before = disk_.tree();
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.call);
    // With a count of 2, write fails on the second piece, when the first is already in the
    // temporary file.
    disk_.failCall(fault.call, fault.count, fault.error);
    EXPECT_EQ(publish("../A/old.sid", PublishMode::kReplace, "new"), fault.result);
    EXPECT_EQ(error_, fault.error);
    EXPECT_EQ(disk_.tree(), before);
  }
}

TEST_P(PublishTest, FullDiskAtAnyByteLeavesNoPartialFile) {
  disk_.addFile("/main/A/old.sid", "old");
  const std::string before = disk_.tree();
  // All four limits are below the ten bytes to write, and both publishes run under the same limit.
  for (long limit : {0L, 1L, 4L, 9L}) {
    SCOPED_TRACE(limit);
    disk_.limitSpace(limit);
    EXPECT_EQ(publish("../A/old.sid", PublishMode::kReplace, "ten bytes!"), PublishResult::kWriteFailed);
    EXPECT_EQ(error_, FsError::kNoSpace);
    EXPECT_EQ(publish("../A/new.sid", PublishMode::kNewFile, "ten bytes!"), PublishResult::kWriteFailed);
    EXPECT_EQ(disk_.tree(), before);
  }
}

TEST_P(PublishTest, NamingFailureOfEachStrategyRemovesTheTemporaryFile) {
  // The fault goes to the call that would have given the name. An I/O error there must end the
  // publish and not count as a reason to try the next means.
  const char* call = GetParam().traits.renameNoReplace ? "renameNoReplace"
                     : GetParam().traits.hardLinks     ? "link"
                                                       : "rename";
  disk_.failCall(call, 1, FsError::kIo);
  EXPECT_EQ(publish("../A/new.sid", PublishMode::kNewFile, "new"), PublishResult::kCannotName);
  EXPECT_EQ(disk_.tree(), "/main/\n/main/A/\n/main/update/\n");
}

TEST_P(PublishTest, TemporaryNamesAreRecognised) {
  PathText temp;
  ASSERT_TRUE(tempNameBeside(temp, "../A/x.sid"));
  EXPECT_EQ(std::string(temp.text()).rfind("../A/.zoma-", 0), 0u);
  // Skips the five characters of "../A/", as the check is made on the bare name.
  EXPECT_TRUE(isTempName(temp.text() + 5));
  for (const char* name : {".zoma-.tmp", "zoma-1-2.tmp", ".zoma-1-2.tmpx", "x.sid"}) EXPECT_FALSE(isTempName(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(FileSystems, PublishTest, ::testing::ValuesIn(kFileSystems),
                         [](const ::testing::TestParamInfo<FileSystemCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zoma

// The system's Disk on a real directory: what each query tells when it fails,
// and what the calls that may be missing on a file system answer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fs/disk.h"
#include "fs/path/path_text.h"
#include "platform/linux_calls.h"
#include "testing/temp_dir.h"

namespace zoma {
namespace {

using testing::readFile;
using testing::writeFile;

class PosixDiskTest : public ::testing::Test {
 protected:
  std::string at(const std::string& relative) const { return dir_ / relative; }

  testing::TempDir dir_;
  Disk& disk_ = systemDisk();
};

// A status query that fails is never "not found": the run must not take a
// collection it cannot read for one that is not there.
TEST_F(PosixDiskTest, StatusTellsNotFoundApartFromAQueryThatFailed) {
  writeFile(at("file"), "x");
  ASSERT_EQ(::symlink("loop", at("loop").c_str()), 0);
  struct Case {
    std::string path;
    EntryKind kind;
    FsError error;
    bool unknown;
  } cases[] = {
      {at("file"), EntryKind::kRegular, FsError::kNone, false},
      {at("."), EntryKind::kDirectory, FsError::kNone, false},
      {at("missing"), EntryKind::kMissing, FsError::kNotFound, false},
      {at("file/below"), EntryKind::kMissing, FsError::kNotFound, false},  // ENOTDIR
      {at("loop"), EntryKind::kMissing, FsError::kIo, true},               // ELOOP
      {at(std::string(5000, 'n')), EntryKind::kMissing, FsError::kIo, true},  // ENAMETOOLONG
  };
  for (const Case& c : cases) {
    EntryStatus status = disk_.status(c.path.c_str(), true);
    EXPECT_EQ(status.kind, c.kind) << c.path.substr(0, 80);
    if (status.kind == EntryKind::kMissing) {
      EXPECT_EQ(status.error, c.error) << c.path.substr(0, 80);
    }
    EXPECT_EQ(status.unknown(), c.unknown) << c.path.substr(0, 80);
  }
  // Without following, the loop is a link: it exists.
  EXPECT_EQ(disk_.status(at("loop").c_str(), false).kind, EntryKind::kOther);
}

TEST_F(PosixDiskTest, ListingVisitsEveryNameButDotsAndStopsWhenAsked) {
  for (const char* name : {"a", "b", "c"}) writeFile(at(name), name);
  NameCollector all;
  ASSERT_TRUE(disk_.listDirectory(dir_.path().c_str(), all));
  std::sort(all.names.begin(), all.names.end());
  EXPECT_EQ(all.names, (std::vector<std::string>{"a", "b", "c"}));

  struct FirstOnly : EntryVisitor {
    bool visit(const char* name) override {
      names.emplace_back(name);
      return false;
    }
    std::vector<std::string> names;
  } first;
  ASSERT_TRUE(disk_.listDirectory(dir_.path().c_str(), first));
  EXPECT_EQ(first.names.size(), 1u);

  NameCollector none;
  EXPECT_FALSE(disk_.listDirectory(at("missing").c_str(), none));
  EXPECT_FALSE(disk_.listDirectory(at("a").c_str(), none));
  EXPECT_TRUE(none.names.empty());
}

TEST_F(PosixDiskTest, OpensOnlyRegularFilesForInput) {
  writeFile(at("tune.sid"), "PSID");
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  FsStatus error;
  std::unique_ptr<InputFile> in = disk_.openInput(at("tune.sid").c_str(), error);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(error, FsError::kNone);
  char bytes[8] = {};
  EXPECT_EQ(in->readAt(bytes, sizeof bytes, 1), 3);
  EXPECT_EQ(std::string(bytes, 3), "SID");
  // A pipe would block the run: it is no input file, and opening it does not wait.
  EXPECT_EQ(disk_.openInput(at("pipe").c_str(), error), nullptr);
  EXPECT_EQ(error, FsError::kNotFound);
  EXPECT_EQ(disk_.openInput(at("missing").c_str(), error), nullptr);
  EXPECT_EQ(error, FsError::kNotFound);
}

// Without the Linux calls there is no no-replace rename: it says so, and
// callers fall back to a second name.
TEST_F(PosixDiskTest, NamingCallsRefuseToReplace) {
  writeFile(at("from"), "new");
  writeFile(at("to"), "old");
  const bool noReplace = ZOMA_LINUX_CALLS;
  EXPECT_EQ(disk_.renameNoReplace(at("from").c_str(), at("to").c_str()),
            noReplace ? FsError::kExists : FsError::kNotSupported);
  EXPECT_EQ(disk_.link(at("from").c_str(), at("to").c_str()), FsError::kExists);
  EXPECT_EQ(readFile(at("to")), "old");
  if (noReplace) {
    EXPECT_EQ(disk_.renameNoReplace(at("from").c_str(), at("free").c_str()), FsError::kNone);
  } else {
    EXPECT_EQ(disk_.renameNoReplace(at("from").c_str(), at("free").c_str()), FsError::kNotSupported);
    EXPECT_EQ(disk_.rename(at("from").c_str(), at("free").c_str()), FsError::kNone);
  }
  EXPECT_EQ(readFile(at("free")), "new");
  EXPECT_EQ(disk_.rename(at("free").c_str(), at("to").c_str()), FsError::kNone);
  EXPECT_EQ(readFile(at("to")), "new");
}

TEST_F(PosixDiskTest, DirectoriesAreMadeAndRemovedWithTheirKinds) {
  EXPECT_EQ(disk_.makeDirectory(at("d").c_str()), FsError::kNone);
  EXPECT_EQ(disk_.makeDirectory(at("d").c_str()), FsError::kExists);
  writeFile(at("d/f"), "f");
  EXPECT_EQ(disk_.removeDirectory(at("d").c_str()), FsError::kNotEmpty);
  EXPECT_EQ(disk_.removeFile(at("d/f").c_str()), FsError::kNone);
  EXPECT_EQ(disk_.removeFile(at("d/f").c_str()), FsError::kNotFound);
  EXPECT_EQ(disk_.removeDirectory(at("d").c_str()), FsError::kNone);
  EXPECT_EQ(disk_.syncDirectory(at("d").c_str()), FsError::kNotFound);
  EXPECT_EQ(disk_.syncFileSystem(dir_.path().c_str()), FsError::kNone);
}

TEST_F(PosixDiskTest, AppendingCutsToWhatIsKept) {
  writeFile(at("log"), "abcdef");
  FsStatus error;
  std::unique_ptr<OutputFile> out = disk_.openToAppend(at("log").c_str(), 3, error);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(out->write("XY", 2));
  ASSERT_TRUE(out->finish());
  EXPECT_EQ(readFile(at("log")), "abcXY");
  // More kept than the file holds is refused, and the file stays.
  EXPECT_EQ(disk_.openToAppend(at("log").c_str(), 9, error), nullptr);
  EXPECT_EQ(error, FsError::kIo);
  EXPECT_EQ(readFile(at("log")), "abcXY");
}

TEST_F(PosixDiskTest, FollowsALinkToWhereItLeads) {
  writeFile(at("real"), "r");
  ASSERT_EQ(::symlink(at("real").c_str(), at("link").c_str()), 0);
  PathText out;
  ASSERT_TRUE(disk_.followLink(at("link").c_str(), out));
  char* expected = ::realpath(at("real").c_str(), nullptr);
  EXPECT_STREQ(out.text(), expected);
  ::free(expected);
  EXPECT_FALSE(disk_.followLink(at("real").c_str(), out));
}

}  // namespace
}  // namespace zoma

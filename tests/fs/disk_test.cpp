// What every Disk shares: reading a whole file and the default lookup by name.
#include "fs/disk.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "fs/forwarding_disk.h"
#include "fs/path/path_text.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;

TEST(ReadWholeFileTest, ReadsEveryByteUpToTheLimit) {
  MemDisk disk;
  disk.addFile("/d/tune.sid", "0123456789");
  std::string bytes;
  ASSERT_TRUE(readWholeFile(disk, "/d/tune.sid", bytes));
  EXPECT_EQ(bytes, "0123456789");
  // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9.
  EXPECT_TRUE(readWholeFile(disk, "/d/tune.sid", bytes, 10));
  EXPECT_FALSE(readWholeFile(disk, "/d/tune.sid", bytes, 9));
  EXPECT_FALSE(readWholeFile(disk, "/d/missing", bytes));
  EXPECT_FALSE(readWholeFile(disk, "/d", bytes));
}

// Every file opened reads as its size says, then fails.
class FailingReads : public ForwardingDisk {
 public:
  using ForwardingDisk::ForwardingDisk;
  std::unique_ptr<InputFile> openInput(const char* path, FsStatus& error) override {
    struct Failing : InputFile {
      explicit Failing(off_t size) : size_(size) {}
      off_t size() const override { return size_; }
      ssize_t readAt(void*, std::size_t, off_t) override { return -1; }
      off_t size_;
    };
    std::unique_ptr<InputFile> in = inner().openInput(path, error);
    return in ? std::make_unique<Failing>(in->size()) : nullptr;
  }
};

TEST(ReadWholeFileTest, AReadErrorIsAFailureNotAShortFile) {
  MemDisk disk;
  disk.addFile("/d/tune.sid", "0123456789");
  FailingReads failing(disk);
  std::string bytes;
  FsStatus error;
  // Opening succeeds and the size promises ten bytes, so the failure can come just from reading.
  // INT64_MAX leaves the limit out of play.
  EXPECT_FALSE(readWholeFile(failing, "/d/tune.sid", bytes, INT64_MAX, &error));
  EXPECT_EQ(error, FsError::kIo);
}

TEST(ReadWholeFileTest, TellsWhyItFailed) {
  MemDisk disk;
  disk.addFile("/d/tune.sid", "0123456789");
  struct Case {
    const char* path;
    off_t most;
    FsError error;
  } cases[] = {
      {"/d/tune.sid", 10, FsError::kNone},
      {"/d/tune.sid", 9, FsError::kNoSpace},
      {"/d/missing", 10, FsError::kNotFound},
  };
  for (const Case& c : cases) {
    std::string bytes;
    // Starting from a failure shows that success overwrites the caller's status; the kNone case
    // would fail if it were left untouched.
    FsStatus error(FsError::kIo, "unset");
    EXPECT_EQ(readWholeFile(disk, c.path, bytes, c.most, &error), c.error == FsError::kNone) << c.path << c.most;
    EXPECT_EQ(error, c.error) << c.path << " " << c.most;
  }
  // The count starts here, not at the opens of the loop above, so the next openInput fails.
  disk.failCall("openInput", 1, FsError::kDenied);
  std::string bytes;
  FsStatus error;
  EXPECT_FALSE(readWholeFile(disk, "/d/tune.sid", bytes, INT64_MAX, &error));
  EXPECT_EQ(error, FsError::kDenied);
}

TEST(FindEntryTest, FindsTheFirstNameEqualIgnoringCaseAsStored) {
  MemDisk disk;
  disk.addFile("/d/Tune.SID", "a");
  // Both names fold alike and neither is spelled as the wanted one, so being first decides.
  disk.addFile("/d/tune.sid", "b");
  PathText found;
  // The qualified call runs the default lookup in Disk itself, even where MemDisk overrides it.
  ASSERT_TRUE(disk.Disk::findEntry("/d", "TUNE.sid", found));
  EXPECT_STREQ(found.text(), "Tune.SID");
  EXPECT_FALSE(disk.Disk::findEntry("/d", "tune", found));
  EXPECT_FALSE(disk.Disk::findEntry("/missing", "tune.sid", found));
}

TEST(DescribeFsErrorTest, EveryKindHasItsOwnText) {
  const FsError kinds[] = {FsError::kNone,   FsError::kNotFound, FsError::kExists,   FsError::kNotSupported,
                           FsError::kNoSpace, FsError::kDenied,  FsError::kNotEmpty, FsError::kIo};
  // A set drops duplicates, so its size equals the number of kinds just when no two share a text.
  // A new kind has to be added to the list above by hand to be checked.
  std::set<std::string> texts;
  for (FsError kind : kinds) texts.insert(describeFsError(kind));
  EXPECT_EQ(texts.size(), std::size(kinds));
  EXPECT_STREQ(describeFsError(FsError::kDenied), "permission denied");
}

}  // namespace
}  // namespace zoma

// Where only the file system knows the answer (how it folds names, what "."
// and ".." after a file's name mean), a run ends as one made change by change:
// on the plain directory and on images of the drives that fold case.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/collection.h"
#include "testing/expected_text.h"
#include "testing/mounted_image.h"
#include "testing/sid_image.h"

namespace zoma::testing {
namespace {

enum class Drive { kPlain, kExfat, kFat32 };

const char* driveName(Drive drive) {
  switch (drive) {
    case Drive::kExfat: return "exfat";
    case Drive::kFat32: return "fat32";
    default: return "plain";
  }
}

SidImage tune(const std::string& name, char fill) {
  SidImage image;
  image.name = name;
  image.author = "Otto Old";
  image.data = std::string(600, fill);
  return image;
}

// The entries of a directory of the collection, as "name=bytes" lines.
std::string entriesOf(const Collection& collection, const std::string& dir) {
  std::string text;
  for (const auto& [path, bytes] : collection.tree()) {
    if (path.rfind(dir + "/", 0) == 0 && path.size() > dir.size() + 1)
      text += path.substr(dir.size() + 1) + "=" + bytes + "\n";
  }
  return text;
}

class DiskDecidesTest : public ::testing::TestWithParam<Drive> {
 protected:
  void SetUp() override {
    if (GetParam() == Drive::kPlain) return;
    image_ = std::make_unique<MountedImage>(GetParam() == Drive::kExfat ? FsType::kExfat : FsType::kFat32);
    if (!image_->unavailableReason().empty()) GTEST_SKIP() << image_->unavailableReason();
    onImage_ = std::make_unique<ScopedTempBase>(image_->path());
  }

  bool folds() const { return GetParam() != Drive::kPlain; }

  std::unique_ptr<MountedImage> image_;
  std::unique_ptr<ScopedTempBase> onImage_;
};

// The new tune takes the old one's place; an edit of it under the script's
// spelling edits the new tune, wherever the drive keeps that spelling.
TEST_P(DiskDecidesTest, ReplaceOntoOtherCaseThenEditEditsTheNewTune) {
  Collection collection;
  collection.write("GAMES/E/dir/Foo.sid", tune("Old", 'o').bytes());
  collection.write("update/New.sid", tune("New", 'n').bytes());
  collection.script(5,
                    "REPLACE\nupdate/New.sid\nGAMES/E/dir/FOO.SID\nTITLE\nGAMES/E/dir/FOO.SID\nNew Title\n");
  ToolResult result = collection.run();
  EXPECT_EQ(result.status, 0) << result.err;
  std::string edited = tune("New Title", 'n').bytes();
  if (folds()) {
    std::string entries = entriesOf(collection, "GAMES/E/dir");
    EXPECT_TRUE(entries == "Foo.sid=" + edited + "\n" || entries == "FOO.SID=" + edited + "\n") << entries;
  } else {
    EXPECT_EQ(entriesOf(collection, "GAMES/E/dir"), "FOO.SID=" + edited + "\n");
  }
}

TEST_P(DiskDecidesTest, ReplaceOntoOtherCaseThenDeleteLeavesNothing) {
  Collection collection;
  collection.write("GAMES/E/dir/Foo.sid", tune("Old", 'o').bytes());
  collection.write("update/New.sid", tune("New", 'n').bytes());
  collection.script(5, "REPLACE\nupdate/New.sid\nGAMES/E/dir/FOO.SID\nDELETE\nGAMES/E/dir/FOO.SID\n");
  ToolResult result = collection.run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(entriesOf(collection, "GAMES/E/dir"), "");
  EXPECT_TRUE(collection.has("GAMES/E/dir"));
}

// A directory cannot be made below a file: the disk says "not a directory",
// and the tune stays for the DELETE after it. (The run lets the disk answer
// after it held the item before, whose record it wrote already: fusefat
// cannot extend the error file opened again.)
TEST_P(DiskDecidesTest, DotAndDotDotAfterAFileNameMakeNothing) {
  Collection collection;
  collection.write("A/x.sid", tune("X", 'x').bytes());
  collection.write("A/y.sid", tune("Y", 'y').bytes());
  // A record before them in their group is written once, and stays.
  collection.script(5, "DELETE\nmissing.sid\nMKDIR\nA/x.sid/.\nA/y.sid/..\nDELETE\nA/x.sid\n");
  ToolResult result = collection.run();
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(collection.read("update/Errors05.zom"),
            record(2, "DELETE: File or directory not found.", "missing.sid") +
                record(4, "MKDIR: Could not create directory.", "../A/x.sid/.") +
                record(5, "MKDIR: Could not create directory.", "../A/y.sid/.."));
  EXPECT_EQ(entriesOf(collection, "A"), "y.sid=" + tune("Y", 'y').bytes() + "\n");
}

INSTANTIATE_TEST_SUITE_P(Drives, DiskDecidesTest, ::testing::Values(Drive::kPlain, Drive::kExfat, Drive::kFat32),
                         [](const ::testing::TestParamInfo<Drive>& info) { return driveName(info.param); });

}  // namespace
}  // namespace zoma::testing

// An update applied from its archive whose items fail on the drive (here a
// limit on the size of the files the tool may write) records each refused
// item as the same update unpacked by hand does.
#include <gtest/gtest.h>

#include <string>

#include "testing/archive_builder.h"
#include "testing/collection.h"
#include "testing/expected_text.h"
#include "testing/sid_image.h"
#include "testing/temp_dir.h"

namespace zoma::testing {
namespace {

constexpr char kScript[] =
    "MOVE\nupdate/Small.sid\nMUSICIANS/A/\nTITLE\nMUSICIANS/A/Big.sid\nBig Title\nTITLE\nMUSICIANS/A/Small.sid\n"
    "Small Title\n";

SidImage tune(const std::string& name, std::size_t size) {
  SidImage image;
  image.name = name;
  image.data = std::string(size, 'd');
  return image;
}

void buildCollection(const Collection& collection) {
  collection.write("MUSICIANS/A/Big.sid", tune("Big", 30000).bytes());
  collection.write("DOCUMENTS/Update04.zom", "; update 4\n");
}

TEST(ArchiveFaultTest, ItemsRefusedByTheDriveAreRecordedAsWhenUnpackedByHand) {
  Collection byHand, fromArchive;
  buildCollection(byHand);
  buildCollection(fromArchive);
  byHand.write("update/Small.sid", tune("Small", 100).bytes());
  byHand.write("update/Update05.zom", kScript);
  TempDir work;
  std::string zip = work / "Update05.zip";
  writeFile(zip, buildArchive(ArchiveFormat::kZip, {fileEntry("Small.sid", tune("Small", 100).bytes()),
                                                    fileEntry("Update05.zom", kScript)}));
  ToolResult wanted = byHand.run("y\n", withFileSizeLimit(20000));
  ToolRunOptions options = withFileSizeLimit(20000);
  options.arguments = {zip};
  ToolResult got = runTool(fromArchive.path("DOCUMENTS"), "y\n", options);
  EXPECT_EQ(wanted.status, 255);
  EXPECT_EQ(got.status, wanted.status);
  // The archive mode names the error file in full: the user is not in update/.
  EXPECT_EQ(got.err, inFull(wanted.err, fromArchive.root()));
  EXPECT_EQ(fromArchive.read("update/Errors05.zom"), byHand.read("update/Errors05.zom"));
  EXPECT_EQ(fromArchive.tree(), byHand.tree());
}

}  // namespace
}  // namespace zoma::testing

// Whole updates on the file systems that collections live on away from Linux
// disks: FAT32 and exFAT (SD cards, USB sticks; no hard links, no no-replace
// rename, no permission bits, names found in any letter case) and NTFS, each a
// fresh image mounted through FUSE. Every run is compared with the same run on a
// plain temporary directory: exit status, both output streams, the error file
// and the final tree, name by name and byte by byte (permission bits where the
// file system keeps them). The tests skip, saying why, where the machine cannot
// mount images (no root, no /dev/fuse, a program missing).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "collection_model.h"
#include "testing/collection.h"
#include "testing/expected_text.h"
#include "testing/mounted_image.h"
#include "testing/pp20_encoder.h"
#include "testing/sid_image.h"
#include "update_script.h"

namespace zoma::testing {
namespace {

// What one run left behind.
struct Outcome {
  ToolResult result;
  std::string errors;                         // the error file; empty when absent
  std::map<std::string, std::string> tree;    // Collection::tree()
  std::map<std::string, unsigned> modes;      // permission bits of every entry
};

std::map<std::string, unsigned> permissionBits(const Collection& c, const std::map<std::string, std::string>& tree) {
  std::map<std::string, unsigned> modes;
  for (const auto& [path, bytes] : tree) {
    struct stat info;
    if (::lstat(c.path(path).c_str(), &info) == 0) modes[path] = info.st_mode & 07777;
  }
  return modes;
}

Outcome runUpdate(const Collection& c, const std::string& errorsName, int timeoutSeconds = 280) {
  Outcome outcome;
  ToolRunOptions options;
  options.timeoutSeconds = timeoutSeconds;
  outcome.result = c.run("y\ny\n", options);
  outcome.errors = c.read("update/" + errorsName);
  outcome.tree = c.tree();
  outcome.modes = permissionBits(c, outcome.tree);
  return outcome;
}

// The entries in which two trees differ, one line each; empty when equal.
std::string treeDifferences(const std::map<std::string, std::string>& plain,
                            const std::map<std::string, std::string>& image) {
  std::string text;
  for (const auto& [path, bytes] : plain) {
    auto other = image.find(path);
    if (other == image.end()) text += "missing on the image: " + path + "\n";
    else if (other->second != bytes)
      text += "different bytes: " + path + " (" + std::to_string(bytes.size()) + " on the plain directory, " +
              std::to_string(other->second.size()) + " on the image)\n";
  }
  for (const auto& [path, bytes] : image)
    if (!plain.count(path)) text += "only on the image: " + path + "\n";
  return text;
}

std::string modeDifferences(const std::map<std::string, unsigned>& plain,
                            const std::map<std::string, unsigned>& image) {
  std::string text;
  char line[512];
  for (const auto& [path, mode] : plain) {
    auto other = image.find(path);
    if (other != image.end() && other->second != mode) {
      std::snprintf(line, sizeof line, "%s: %04o on the plain directory, %04o on the image\n", path.c_str(), mode,
                    other->second);
      text += line;
    }
  }
  return text;
}

// Where two texts part, with some text around it; empty when they are equal.
// (The whole texts would bury a difference in the instruction page.)
std::string firstDifference(const std::string& plain, const std::string& image) {
  if (plain == image) return "";
  std::size_t at = 0;
  while (at < plain.size() && at < image.size() && plain[at] == image[at]) ++at;
  std::size_t from = at < 40 ? 0 : at - 40;
  return "from byte " + std::to_string(at) + ": on the plain directory \"" + plain.substr(from, 200) +
         "\", on the image \"" + image.substr(from, 200) + "\"";
}

void expectSameOutcome(const Outcome& plain, const Outcome& image, bool comparePermissionBits) {
  EXPECT_FALSE(image.result.timedOut);
  EXPECT_EQ(image.result.status, plain.result.status);
  EXPECT_EQ(firstDifference(plain.result.out, image.result.out), "");
  EXPECT_EQ(image.result.err, plain.result.err);
  EXPECT_EQ(image.errors, plain.errors);
  EXPECT_EQ(treeDifferences(plain.tree, image.tree), "");
  if (comparePermissionBits) {
    EXPECT_EQ(modeDifferences(plain.modes, image.modes), "");
  }
}

// A new image of the test's file system, or the reason why there is none.
class ImageTest {
 protected:
  // False (and the reason in skipReason_) when the image cannot be had.
  bool mountImage(FsType type, int sizeMiB = 256) {
    image_ = std::make_unique<MountedImage>(type, sizeMiB);
    skipReason_ = image_->unavailableReason();
    return skipReason_.empty();
  }

  std::unique_ptr<MountedImage> image_;
  std::string skipReason_;
};

// ---------------------------------------------------------------------------
// A whole update of every kind of item.

SidImage tune(const std::string& name, std::uint16_t songs, char fill) {
  SidImage image;
  image.name = name;
  image.author = "Otto Old";
  image.released = "1986 Otto";
  image.songs = songs;
  image.data = std::string(1500, fill);
  return image;
}

const char* const kUpdateScript =
    "#PreviousVersion: 5.2\r\n#ResultingVersion: 5.3\r\n"
    "; Every kind of item, paths in other letter case and with both separators.\r\n"
    "MKDIR\r\nmusicians/n/New_Nora\r\nMUSICIANS/O/OLD_OTTO\r\n"
    "MOVE\r\n"
    "update/Fresh.sid\r\nmusicians/N/new_nora/\r\n"                        // into a directory
    "UPDATE\\Second.sid\r\nMUSICIANS\\N\\NEW_NORA\\Second_Tune.sid\r\n"    // under a new name
    "musicians/o/old_otto/extra\r\nmusicians/n/new_nora\r\n"               // a directory's files
    "musicians/o/old_otto/Moving.sid\r\nmusicians/n/Made_Here/\r\n"        // into a new directory
    "REPLACE\r\n"
    "update/Fixed.sid\r\nMUSICIANS/o/old_otto/Fixed.sid\r\n"               // onto the same name
    "update/Other.sid\r\nmusicians/O/Old_otto\r\n"                         // into the directory
    "DELETE\r\nmusicians/o/old_otto/GONE.SID\r\nmusicians/q\r\n"
    "TITLE\r\nmusicians/n/new_nora/fresh.sid\r\nFresh Start\r\n"
    "AUTHOR\r\nmusicians/n/new_nora/second_tune.sid\r\nNora New\r\n"
    "RELEASED\r\nmusicians/o/old_otto/keep.sid\r\n2024 Nora\r\n"
    "CREDITS\r\nmusicians/n/new_nora/bonus.sid\r\n*\r\nNora New\r\n1990 Nova\r\n"
    "SONGS\r\nmusicians/o/old_otto/fixed.sid\r\n4,2\r\n"
    "SPEED\r\nmusicians/o/old_otto/fixed.sid\r\nf\r\n"
    "FIXLOAD\r\nmusicians/o/old_otto/packed.sid\r\n"
    "FLAGS\r\nmusicians/o/old_otto/packed.sid\r\n*\r\n1\r\nNTSC\r\n8580\r\n";

// Items that fail, each in its own way, after the ones above.
const char* const kFailingItems =
    "MKDIR\r\nmissing/parent/dir\r\n"
    "MOVE\r\nupdate/Keep.sid\r\nmusicians/o/old_otto/\r\n"
    "DELETE\r\nmusicians/o/old_otto\r\n"
    "TITLE\r\nmusicians/n/new_nora/bonus.sid\r\nA title that is much longer than thirty-one characters\r\n"
    "RELEASED\r\nmusicians/o/old_otto/notatune.sid\r\n1991\r\n"
    "CLOCK\r\nmusicians/zzz/none.sid\r\nPAL\r\n";

void buildSmallUpdate(const Collection& c, bool withFailures) {
  c.write("DOCUMENTS/Update04.zom", "; update 4\n");
  c.write("MUSICIANS/O/Old_Otto/Fixed.sid", tune("Broken", 1, 'a').bytes());
  c.write("MUSICIANS/O/Old_Otto/Packed.sid", packPP20(tune("Packed", 2, 'b').bytes(), 2));
  c.write("MUSICIANS/O/Old_Otto/Moving.sid", tune("Moving", 1, 'c').bytes());
  c.write("MUSICIANS/O/Old_Otto/gone.sid", tune("Gone", 1, 'd').bytes());
  c.write("MUSICIANS/O/Old_Otto/Keep.sid", tune("Keep", 3, 'e').bytes());
  c.write("MUSICIANS/O/Old_Otto/Other.sid", tune("Other old", 1, 'f').bytes());
  c.write("MUSICIANS/O/Old_Otto/NotATune.sid", "plain text\n");
  c.write("MUSICIANS/O/Old_Otto/Extra/bonus.sid", tune("Bonus", 1, 'g').bytes());
  c.write("MUSICIANS/O/Old_Otto/Extra/more.sid", tune("More", 2, 'h').bytes());
  c.mkdir("MUSICIANS/N");
  c.mkdir("MUSICIANS/Q");
  c.write("update/Fresh.sid", tune("Fresh", 3, 'i').bytes());
  c.write("update/Second.sid", tune("Second", 1, 'j').bytes());
  c.write("update/Fixed.sid", tune("Fixed", 1, 'k').bytes());
  c.write("update/Other.sid", tune("Other new", 1, 'l').bytes());
  if (withFailures) c.write("update/Keep.sid", tune("Keep too", 1, 'm').bytes());
  // A save keeps the bits of the file it replaces, where the file system has them.
  ::chmod(c.path("MUSICIANS/O/Old_Otto/Keep.sid").c_str(), 0640);
  c.write("update/Update05.zom", std::string(kUpdateScript) + (withFailures ? kFailingItems : ""));
}

struct UpdateCase {
  const char* name;
  bool withFailures;
};

const UpdateCase kUpdateCases[] = {{"Clean", false}, {"WithFailures", true}};

class RealFsUpdateTest : public ImageTest, public ::testing::TestWithParam<std::tuple<FsType, UpdateCase>> {};

TEST_P(RealFsUpdateTest, WholeUpdateEndsAsOnThePlainDirectory) {
  auto [type, update] = GetParam();
  Outcome plain;
  {
    Collection c;
    buildSmallUpdate(c, update.withFailures);
    plain = runUpdate(c, "Errors05.zom");
  }
  ASSERT_EQ(plain.result.status, update.withFailures ? 255 : 0) << plain.errors;
  if (!mountImage(type)) GTEST_SKIP() << skipReason_;
  ScopedTempBase onImage(image_->path());
  Collection c;
  ASSERT_TRUE(c.root().starts_with(image_->path() + "/"));
  buildSmallUpdate(c, update.withFailures);
  Outcome image = runUpdate(c, "Errors05.zom");
  expectSameOutcome(plain, image, image_->keepsPermissionBits());
  // The saved tune kept its permission bits.
  EXPECT_EQ(plain.modes["MUSICIANS/O/Old_Otto/Keep.sid"], 0640u);
  if (update.withFailures) {
    EXPECT_EQ(image.result.err, errorSummary(7, "Errors05.zom"));
  } else {
    EXPECT_TRUE(image.result.out.ends_with(successText())) << image.result.out;
    EXPECT_EQ(image.tree["DOCUMENTS/Update05.zom"], kUpdateScript);
    EXPECT_FALSE(image.tree.count("update/Update05.zom"));
  }
}

std::string updateCaseName(const ::testing::TestParamInfo<std::tuple<FsType, UpdateCase>>& info) {
  return std::string(fsName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(FileSystems, RealFsUpdateTest,
                         ::testing::Combine(::testing::Values(FsType::kExfat, FsType::kFat32, FsType::kNtfs),
                                            ::testing::ValuesIn(kUpdateCases)),
                         updateCaseName);

// ---------------------------------------------------------------------------
// Names that differ from the disk only in letter case, where the file system
// itself finds names in any case (FAT32, exFAT): nothing may be lost. An item
// either ends as on the plain directory or, where the file system cannot hold
// what the plain directory holds, is refused with a record and changes nothing.
// What the tool did is printed for each item.

struct CaseItem {
  const char* name;
  std::map<std::string, char> tunes;  // path -> the fill byte that identifies the tune
  const char* items;                  // the script after its header
  bool mayRefuse;                     // false: the result must be the plain directory's
};

const CaseItem kCaseItems[] = {
    {"MoveToTheSameNameInCapitals", {{"Dir/a.sid", 'a'}}, "MOVE\ndir/a.sid\ndir/A.SID\n", true},
    {"ReplaceByItselfInCapitals", {{"Dir/b.sid", 'b'}}, "REPLACE\ndir/b.sid\nDIR/B.SID\n", true},
    {"MkdirOfADirectoryInOtherCase", {{"Dir/Sub/s.sid", 's'}}, "MKDIR\ndir/SUB\n", false},
    {"ReplaceAFileNamedInOtherCase",
     {{"Dir/c.sid", 'c'}, {"update/C.SID", 'C'}},
     "REPLACE\nupdate/C.SID\ndir/C.SID\n", false},
    {"ReplaceIntoADirectoryHoldingTheNameInOtherCase",
     {{"Dir/E.SID", 'e'}, {"update/e.sid", 'E'}},
     "REPLACE\nupdate/e.sid\ndir\n", false},
    {"MoveOntoAFileNamedInOtherCase",
     {{"Dir/d.sid", 'd'}, {"update/D.SID", 'D'}},
     "MOVE\nupdate/D.SID\ndir/D.SID\n", true},
    {"TuneEditThroughOtherCase", {{"Dir/t.sid", 't'}}, "TITLE\nDIR/T.SID\nNew title\n", false},
};

void buildCaseItem(const Collection& c, const CaseItem& item) {
  for (const auto& [path, fill] : item.tunes) c.write(path, tune(path, 1, fill).bytes());
  c.script(1, std::string("#PreviousVersion: 5.2\n") + item.items);
}

// The fill bytes of the tunes in a tree (tunes are told apart by their data).
std::multiset<char> tuneFills(const std::map<std::string, std::string>& tree) {
  std::multiset<char> fills;
  for (const auto& [path, bytes] : tree) {
    SidFileFields fields = decodeSidFile(bytes);
    if (fields.complete && !fields.data.empty()) fills.insert(fields.data[0]);
  }
  return fills;
}

// The tree below the main directory without the update and documents directories.
std::map<std::string, std::string> collectionPart(std::map<std::string, std::string> tree) {
  std::erase_if(tree, [](const auto& entry) {
    return entry.first.starts_with("update/") || entry.first.starts_with("DOCUMENTS/");
  });
  return tree;
}

class RealFsCaseTest : public ImageTest, public ::testing::TestWithParam<FsType> {};

TEST_P(RealFsCaseTest, NothingIsLostWhereNamesDifferOnlyInCase) {
  if (!mountImage(GetParam())) GTEST_SKIP() << skipReason_;
  ASSERT_TRUE(image_->foldsCase());
  for (const CaseItem& item : kCaseItems) {
    SCOPED_TRACE(item.name);
    Outcome plain;
    {
      Collection c;
      buildCaseItem(c, item);
      plain = runUpdate(c, "Errors01.zom");
    }
    ScopedTempBase onImage(image_->path());
    Collection c;
    buildCaseItem(c, item);
    std::map<std::string, std::string> before = c.tree();
    Outcome image = runUpdate(c, "Errors01.zom");
    std::multiset<char> kept = tuneFills(image.tree);
    for (char fill : tuneFills(plain.tree))
      EXPECT_TRUE(kept.count(fill)) << "the tune " << fill << " is lost";
    bool asPlain = image.result.status == plain.result.status && image.errors == plain.errors &&
                   treeDifferences(plain.tree, image.tree).empty();
    std::printf("%s %s: %s%s", fsName(GetParam()), item.name, asPlain ? "as on the plain directory\n" : "refused\n",
                image.errors.c_str());
    ::testing::Test::RecordProperty(item.name, asPlain ? "as on the plain directory" : "refused: " + image.errors);
    if (asPlain) continue;
    EXPECT_TRUE(item.mayRefuse) << treeDifferences(plain.tree, image.tree) << image.errors;
    EXPECT_EQ(image.result.status, 255);
    EXPECT_NE(image.errors, "");
    EXPECT_EQ(treeDifferences(collectionPart(before), collectionPart(image.tree)), "");
  }
}

// A name taken in another letter case, then freed, within one run. The kernel
// keeps a spelling that the FUSE driver found for a moment after the file is
// gone, so a status query of that spelling still finds it: only the listing
// tells that the name is free again.
TEST_P(RealFsCaseTest, NameFreedInOtherCaseTakesTheMove) {
  if (!mountImage(GetParam())) GTEST_SKIP() << skipReason_;
  ScopedTempBase onImage(image_->path());
  Collection c;
  c.write("A/X.SID", tune("Deleted", 1, 'd').bytes());
  c.write("B/x.sid", tune("Moved", 1, 'm').bytes());
  c.script(1, "#PreviousVersion: 5.2\nMOVE\nb/x.sid\na/\nDELETE\na/X.SID\nMOVE\nb/x.sid\na/\n");
  std::map<std::string, std::string> expected = collectionPart(c.tree());
  expected.erase("A/X.SID");
  expected.erase("B/x.sid");
  expected["A/x.sid"] = tune("Moved", 1, 'm').bytes();
  Outcome image = runUpdate(c, "Errors01.zom");
  EXPECT_EQ(image.result.status, 255);
  EXPECT_EQ(image.errors, record(3, "MOVE: Destination file already exists.", "../A/x.sid"));
  EXPECT_EQ(treeDifferences(expected, collectionPart(image.tree)), "");
}

INSTANTIATE_TEST_SUITE_P(CaseFoldingFileSystems, RealFsCaseTest,
                         ::testing::Values(FsType::kExfat, FsType::kFat32),
                         [](const auto& info) { return std::string(fsName(info.param)); });

// ---------------------------------------------------------------------------
// A large collection and a large update, made by the benchmark's generator:
// 1,000 tunes and 250 items, or with ZOMA_LARGE_FS_TEST=1 3,000 tunes and 800
// items (about 25 s on each image in an optimised build, 85 s under the
// sanitizers).

struct LargeSize {
  int tunes;
  int items;
};

LargeSize largeSize() { return fullSizeFsTests() ? LargeSize{3000, 800} : LargeSize{1000, 250}; }

void buildLargeUpdate(const Collection& c, LargeSize size) {
  bench::CollectionModel model = bench::buildCollection(size.tunes);
  ASSERT_TRUE(bench::writeCollection(model, c.root()));
  ASSERT_TRUE(bench::writeUpdate(model, size.items, c.root()));
  c.remove("plan.txt");  // the benchmark's list of expected operations
}

class RealFsLargeTest : public ImageTest, public ::testing::TestWithParam<FsType> {};

TEST_P(RealFsLargeTest, LargeUpdateEndsAsOnThePlainDirectory) {
  LargeSize size = largeSize();
  char errorsName[32], scriptName[32];
  std::snprintf(errorsName, sizeof errorsName, "Errors%02d.zom", bench::kUpdateNumber);
  std::snprintf(scriptName, sizeof scriptName, "Update%02d.zom", bench::kUpdateNumber);
  Outcome plain;
  std::string script;
  {
    Collection c;
    buildLargeUpdate(c, size);
    script = c.read(std::string("update/") + scriptName);
    plain = runUpdate(c, errorsName);
  }
  ASSERT_EQ(plain.result.status, 0) << plain.errors;
  if (!mountImage(GetParam(), 512)) GTEST_SKIP() << skipReason_;
  ScopedTempBase onImage(image_->path());
  Collection c;
  buildLargeUpdate(c, size);
  Outcome image = runUpdate(c, errorsName);
  std::printf("%s: %d tunes, %d items\n", fsName(GetParam()), size.tunes, size.items);
  expectSameOutcome(plain, image, image_->keepsPermissionBits());
  EXPECT_EQ(image.result.status, 0);
  EXPECT_TRUE(image.result.out.ends_with(successText()));
  EXPECT_TRUE(image.tree[std::string("DOCUMENTS/") + scriptName] == script) << "the script was not filed";
  EXPECT_FALSE(image.tree.count(std::string("update/") + scriptName));
  EXPECT_FALSE(image.tree.count(std::string("update/") + errorsName));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, RealFsLargeTest, ::testing::Values(FsType::kExfat, FsType::kNtfs),
                         [](const auto& info) { return std::string(fsName(info.param)); });

}  // namespace
}  // namespace zoma::testing

// An update archive against the update directory it goes into: what stands in
// its way, and how it is written there, leftovers of earlier updates replaced.
#include "archive/update_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/mem_disk.h"
#include "testing/temp_dir.h"

namespace zoma {
namespace {

using testing::ArchiveFormat;
using testing::ArchiveSpec;
using testing::buildArchive;
using testing::directoryEntry;
using testing::fileEntry;
using testing::MemDisk;
using testing::TempDir;

// Archives are real files in dir_, since an UpdateArchive keeps the path and is read again when it
// is unpacked; the update directory is a MemDisk. Both are members, so the file is still there
// when a test unpacks what checked() returned.
class UpdateArchiveTest : public ::testing::Test {
 protected:
  // Writes the archive into a file and checks it.
  UpdateArchive checked(const std::vector<ArchiveSpec>& entries, ArchiveFormat format = ArchiveFormat::kZip) {
    // The counter gives each archive its own file; a second one in the same test would otherwise
    // replace the file the first still refers to. The name ends in .zip whatever the format.
    std::string path = dir_ / ("u" + std::to_string(++count_) + ".zip");
    testing::writeFile(path, buildArchive(format, entries));
    UpdateArchive archive;
    std::string why;
    // An EXPECT, because ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE(checkUpdateArchive(path, archive, why)) << why;
    return archive;
  }

  MemDisk disk_;
  TempDir dir_;
  int count_ = 0;
};

TEST_F(UpdateArchiveTest, CheckingKeepsTheListingTheLayoutAndTheScript) {
  // The script is kept without its top directory, so top and script together give the entry's
  // path. All three entries, the directory included, stay in the listing under their full paths.
  UpdateArchive archive = checked({directoryEntry("update/"), fileEntry("update/Update70.zom", "MKDIR\nX\n"),
                                   fileEntry("update/a.sid", "a")});
  EXPECT_EQ(archive.layout.top, "update");
  EXPECT_EQ(archive.layout.script, "Update70.zom");
  EXPECT_EQ(archive.scriptBytes, "MKDIR\nX\n");
  EXPECT_EQ(archive.listing.items.size(), 3u);
  // The checks of the names and of the layout come with it.
  std::string path = dir_ / "folded.zip";
  testing::writeFile(path, buildArchive(ArchiveFormat::kZip, {fileEntry("Update70.zom", "x"), fileEntry("A.sid", "a"),
                                                              fileEntry("a.sid", "a")}));
  std::string why;
  EXPECT_FALSE(checkUpdateArchive(path, archive, why));
  EXPECT_EQ(why, "entries ``A.sid'' and ``a.sid'' differ only in letter case");
  testing::writeFile(path, buildArchive(ArchiveFormat::kZip, {fileEntry("a.sid", "a")}));
  EXPECT_FALSE(checkUpdateArchive(path, archive, why));
  EXPECT_EQ(why, "it holds no update script (UpdateNN.zom) at its top or in a top directory ``update''");
}

// Names are compared without regard to letter case. What may stay is a file where the archive has
// a file, a directory where it has a directory, and names that clash with nothing. A script is
// accepted only if its name and its bytes are those of the archive's script: update70.ZOM with the
// same bytes passes, Update70.zom with "MKDIR\nY\n" does not.
TEST_F(UpdateArchiveTest, AnUpdateDirectoryInTheWayIsRefused) {
  UpdateArchive archive = checked({fileEntry("Update70.zom", "MKDIR\nX\n"), fileEntry("Readme.1st", "new"),
                                   directoryEntry("docs/"), fileEntry("docs/a.txt", "a")});
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;  // in update/; a name ending in '/' is a directory
    std::string why;                                         // empty: accepted
  } cases[] = {
      {{}, ""},
      {{{"readme.1st", "old"}, {"zoma-update", "#!"}, {"DOCS/", ""}, {"Errors69.zom", "x"}}, ""},
      {{{"update70.ZOM", "MKDIR\nX\n"}}, ""},  // this update's own script, left by a run that stopped
      {{{"Update69.zom", "DELETE\n"}},
       "the update directory already holds the update script ``update/Update69.zom'' of another update; finish that "
       "update, or remove its script"},
      {{{"Update70.zom", "MKDIR\nY\n"}},
       "the update directory already holds the update script ``update/Update70.zom'' of another update; finish that "
       "update, or remove its script"},
      {{{"README.1ST/", ""}},
       "``update/README.1ST'' is a directory, and the archive holds a file of that name"},
      {{{"Docs", "a file"}}, "``update/Docs'' is no directory, and the archive needs one of that name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new disk for each case, so that no leftover of one case stands in the way of the next.
    MemDisk disk;
    disk.addDirectory("/main/update");
    for (const auto& [name, bytes] : c.files) {
      // The slash only marks the kind in the table; it is cut off before the directory is made.
      if (name.back() == '/') disk.addDirectory("/main/update/" + name.substr(0, name.size() - 1));
      else disk.addFile("/main/update/" + name, bytes);
    }
    std::string why;
    // An empty expected reason stands for acceptance, so one column gives both the result and the
    // text.
    EXPECT_EQ(checkUpdateDirectory(disk, "/main/update", archive, why), c.why.empty());
    EXPECT_EQ(why, c.why);
  }
}

TEST_F(UpdateArchiveTest, UnpackingWritesEveryEntryAndReplacesLeftoversInAnyLetterCase) {
  // The archive has no entries for DOCS, new or new/deep, so unpacking must make the missing
  // parents itself. The top directory "Update" must not appear below the update directory.
  UpdateArchive archive = checked({directoryEntry("Update/"), fileEntry("Update/Update70.zom", "MKDIR\nX\n"),
                                   fileEntry("Update/Readme.1st", "new"), fileEntry("Update/zoma-update", "#!", 0755),
                                   fileEntry("Update/DOCS/a.txt", "a"), directoryEntry("Update/empty/"),
                                   fileEntry("Update/new/deep/b.sid", "b")});
  // An old file takes the spelling in the archive: readme.1st gives way to Readme.1st. A directory
  // that exists keeps its own, so DOCS/a.txt goes into Docs.
  disk_.addFile("/main/update/readme.1st", "old");
  // Written without execute permission, so that the check at the end shows the mode coming from
  // the archive and not from the file it replaces.
  disk_.addFile("/main/update/zoma-update", "old tool", 0644);
  disk_.addFile("/main/update/Keep.txt", "kept");
  disk_.addDirectory("/main/update/Docs");
  std::string why;
  std::uint64_t shown = 0;
  ASSERT_TRUE(unpackUpdateArchive(archive, disk_, "/main/update",
                                  [&](std::uint64_t done, std::uint64_t total) {
                                    // Progress is counted in bytes of the archive, not in unpacked
                                    // bytes, so the total is known from the listing before
                                    // anything is written.
                                    EXPECT_EQ(total, archive.listing.archiveBytes);
                                    EXPECT_LE(done, total);
                                    shown = done;
                                  },
                                  why))
      << why;
  EXPECT_GT(shown, 0u);
  EXPECT_EQ(disk_.tree(),
            "/main/\n"
            "/main/update/\n"
            "/main/update/Docs/\n"
            "/main/update/Docs/a.txt=a\n"
            "/main/update/Keep.txt=kept\n"
            "/main/update/Readme.1st=new\n"
            "/main/update/Update70.zom=MKDIR\nX\n\n"
            "/main/update/empty/\n"
            "/main/update/new/\n"
            "/main/update/new/deep/\n"
            "/main/update/new/deep/b.sid=b\n"
            "/main/update/zoma-update=#!\n");
  // Only the owner's bits are compared: the tool must be readable, writable and executable for its
  // owner, whatever the group and others get.
  EXPECT_EQ(disk_.permissions("/main/update/zoma-update") & 0700, 0700u);
}

TEST_F(UpdateArchiveTest, AFailedWriteOrAChangedArchiveStopsTheUnpacking) {
  std::vector<ArchiveSpec> entries = {fileEntry("Update70.zom", "MKDIR\nX\n"), fileEntry("a.sid", "a")};
  UpdateArchive archive = checked(entries);
  disk_.addDirectory("/main/update");
  // The first createFile call writes the script and the second a.sid, so the failure comes midway
  // and the reason must name the second file.
  disk_.failCall("createFile", 2, FsError::kNoSpace);
  std::string why;
  // An empty progress function is allowed; the caller need not show anything.
  EXPECT_FALSE(unpackUpdateArchive(archive, disk_, "/main/update", {}, why));
  EXPECT_EQ(why, "``/main/update/a.sid'' cannot be written in the update directory");
  // The fault is removed first, so that the next refusal can only come from the archive.
  disk_.clearFaults();
  entries.push_back(fileEntry("b.sid", "b"));
  // Rewrites the file at the same path while the archive object still describes the two entries
  // checked earlier. The third entry must not slip in unchecked.
  testing::writeFile(archive.path, buildArchive(ArchiveFormat::kZip, entries));
  EXPECT_FALSE(unpackUpdateArchive(archive, disk_, "/main/update", {}, why));
  EXPECT_EQ(why, "it changed while the tool was reading it");
}

}  // namespace
}  // namespace zoma

// The overlay over an in-memory base: it behaves as a file system would, and
// the base never changes.
#include "fs/overlay/overlay_disk.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fs/path/path_text.h"
#include "fs/path/zoma_path.h"
#include "fs/publish.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;

// MemDisk's working directory: relative paths start there.
constexpr const char kWorkDir[] = "/main/update";

std::vector<std::string> listing(Disk& disk, const char* path) {
  NameCollector names;
  EXPECT_TRUE(disk.listDirectory(path, names)) << path;
  return names.names;
}

std::string contents(Disk& disk, const char* path) {
  FsStatus error;
  std::unique_ptr<InputFile> in = disk.openInput(path, error);
  if (!in) return "<missing>";
  std::string bytes(static_cast<std::size_t>(in->size()), '\0');
  ReadCount got = in->readAt(bytes.data(), bytes.size(), 0);
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return bytes;
}

FsStatus write(Disk& disk, const char* path, const std::string& bytes, bool exclusive = true) {
  FsStatus error;
  std::unique_ptr<OutputFile> out = disk.createFile(path, 0644, exclusive, error);
  if (!out) return error;
  // A failed write shows in error(), as a failed finish does.
  (void)out->write(bytes.data(), bytes.size());
  (void)out->finish();
  return out->error();
}

// The whole tree as MemDisk::tree() shows it, read through any Disk.
void describe(Disk& disk, const std::string& path, std::map<std::string, std::string>& lines) {
  for (const std::string& name : listing(disk, path.empty() ? "/" : path.c_str())) {
    std::string child = path + "/" + name;
    if (disk.status(child.c_str(), false).kind == EntryKind::kDirectory) {
      lines[child] = child + "/";
      describe(disk, child, lines);
    } else {
      lines[child] = child + "=" + contents(disk, child.c_str());
    }
  }
}

std::string tree(Disk& disk) {
  std::map<std::string, std::string> lines;
  describe(disk, "", lines);
  std::string out;
  for (const auto& [path, line] : lines) out += line + "\n";
  return out;
}

void fill(MemDisk& disk) {
  disk.addFile("/main/a/one.sid", "1");
  disk.addFile("/main/a/two.sid", "2");
  disk.addFile("/main/a/three.sid", "3");
  disk.addFile("/main/a/sub/deep.sid", "d");
  disk.addDirectory("/main/empty");
  disk.addFile("/main/update/new.sid", "n");
}

class OverlayDiskTest : public ::testing::Test {
 protected:
  OverlayDiskTest() : overlay_(base_, kWorkDir) { fill(base_); }

  // The base must look as it did before the test and have seen no changing call.
  void TearDown() override {
    MemDisk fresh;
    fill(fresh);
    EXPECT_EQ(base_.tree(), fresh.tree());
    for (const std::string& call : base_.calls()) EXPECT_EQ(call, "openInput");
  }

  MemDisk base_;
  OverlayDisk overlay_;
};

TEST_F(OverlayDiskTest, LaterChangesSeeEarlierOnes) {
  // A directory made, a file moved into it, then edited there.
  ASSERT_EQ(overlay_.makeDirectory("../made"), FsError::kNone);
  ASSERT_EQ(overlay_.renameNoReplace("new.sid", "../made/new.sid"), FsError::kNone);
  EXPECT_EQ(contents(overlay_, "../made/new.sid"), "n");
  ASSERT_EQ(write(overlay_, "../made/new.sid", "edited", false), FsError::kNone);
  EXPECT_EQ(contents(overlay_, "/main/made/new.sid"), "edited");
  EXPECT_EQ(overlay_.status("new.sid", false).kind, EntryKind::kMissing);
  // A file deleted, then moved: the move finds nothing.
  ASSERT_EQ(overlay_.removeFile("../a/one.sid"), FsError::kNone);
  EXPECT_EQ(overlay_.rename("../a/one.sid", "../made/one.sid"), FsError::kNotFound);
  EXPECT_EQ(listing(overlay_, "../made"), std::vector<std::string>({"new.sid"}));
  EXPECT_EQ(listing(overlay_, "/main/update"), std::vector<std::string>());
}

TEST_F(OverlayDiskTest, ListingKeepsTheBaseOrderAndAddsNewNamesAfterIt) {
  ASSERT_EQ(overlay_.removeFile("../a/two.sid"), FsError::kNone);
  ASSERT_EQ(write(overlay_, "../a/four.sid", "4"), FsError::kNone);
  // Replaced in place: listed where the base lists it.
  ASSERT_EQ(overlay_.rename("new.sid", "../a/one.sid"), FsError::kNone);
  EXPECT_EQ(listing(overlay_, "../a"), std::vector<std::string>({"one.sid", "three.sid", "sub", "four.sid"}));
  // A name removed and made again is a new entry.
  ASSERT_EQ(write(overlay_, "../a/two.sid", "again"), FsError::kNone);
  EXPECT_EQ(listing(overlay_, "../a"),
            std::vector<std::string>({"one.sid", "three.sid", "sub", "four.sid", "two.sid"}));
  EXPECT_EQ(contents(overlay_, "../a/one.sid"), "n");
  EXPECT_EQ(contents(overlay_, "../a/two.sid"), "again");
  // A visitor that stops is not called again.
  struct First : EntryVisitor {
    bool visit(const char* name) override {
      seen.push_back(name);
      return false;
    }
    std::vector<std::string> seen;
  } first;
  ASSERT_TRUE(overlay_.listDirectory("../a", first));
  EXPECT_EQ(first.seen, std::vector<std::string>({"one.sid"}));
}

TEST_F(OverlayDiskTest, RemovedDirectoryHidesItsBaseEntriesAndComesBackEmpty) {
  EXPECT_EQ(overlay_.removeDirectory("../a/sub"), FsError::kNotEmpty);
  ASSERT_EQ(overlay_.removeFile("../a/sub/deep.sid"), FsError::kNone);
  ASSERT_EQ(overlay_.removeDirectory("../a/sub"), FsError::kNone);
  EXPECT_FALSE(overlay_.isListable("../a/sub"));
  EXPECT_EQ(overlay_.status("../a/sub/deep.sid", false).kind, EntryKind::kMissing);
  EXPECT_EQ(write(overlay_, "../a/sub/x", "x"), FsError::kNotFound);
  ASSERT_EQ(overlay_.makeDirectory("../a/sub"), FsError::kNone);
  EXPECT_EQ(listing(overlay_, "../a/sub"), std::vector<std::string>());
  ASSERT_EQ(write(overlay_, "../a/sub/deep.sid", "new"), FsError::kNone);
  EXPECT_EQ(listing(overlay_, "../a/sub"), std::vector<std::string>({"deep.sid"}));
  EXPECT_EQ(contents(overlay_, "../a/sub/deep.sid"), "new");
}

TEST_F(OverlayDiskTest, FailuresAreThoseOfAFileSystem) {
  struct Case {
    const char* what;
    std::function<FsStatus(Disk&)> call;
    FsError expected;
  } cases[] = {
      {"new file on an existing one", [](Disk& d) { return write(d, "../a/one.sid", "x"); }, FsError::kExists},
      {"new file on a directory", [](Disk& d) { return write(d, "../a/sub", "x"); }, FsError::kExists},
      {"truncating a directory", [](Disk& d) { return write(d, "../a/sub", "x", false); }, FsError::kIo},
      {"file in a missing directory", [](Disk& d) { return write(d, "../none/x", "x"); }, FsError::kNotFound},
      {"file below a file", [](Disk& d) { return write(d, "../a/one.sid/x", "x"); }, FsError::kNotFound},
      {"directory that exists", [](Disk& d) { return d.makeDirectory("../a"); }, FsError::kExists},
      {"directory on a file", [](Disk& d) { return d.makeDirectory("../a/one.sid"); }, FsError::kExists},
      {"directory in a missing one", [](Disk& d) { return d.makeDirectory("../none/x"); }, FsError::kNotFound},
      {"removing a full directory", [](Disk& d) { return d.removeDirectory("../a"); }, FsError::kNotEmpty},
      {"removing a full one as a file", [](Disk& d) { return d.removeFile("../a"); }, FsError::kNotEmpty},
      {"removing a file as a directory", [](Disk& d) { return d.removeDirectory("../a/one.sid"); },
       FsError::kNotFound},
      {"removing nothing", [](Disk& d) { return d.removeFile("../a/none"); }, FsError::kNotFound},
      {"renaming nothing", [](Disk& d) { return d.rename("../a/none", "../a/x"); }, FsError::kNotFound},
      {"renaming onto a directory", [](Disk& d) { return d.rename("../a/one.sid", "../empty"); }, FsError::kIo},
      {"renaming into a missing directory", [](Disk& d) { return d.rename("../a/one.sid", "../none/x"); },
       FsError::kNotFound},
      {"renaming a directory", [](Disk& d) { return d.rename("../empty", "../other"); }, FsError::kNotSupported},
      {"no-replace rename onto a file", [](Disk& d) { return d.renameNoReplace("../a/one.sid", "../a/two.sid"); },
       FsError::kExists},
      {"link onto a file", [](Disk& d) { return d.link("../a/one.sid", "../a/two.sid"); }, FsError::kExists},
      {"link of a directory", [](Disk& d) { return d.link("../empty", "../other"); }, FsError::kNotSupported},
      {"removing an empty directory as a file", [](Disk& d) { return d.removeFile("../empty"); }, FsError::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemDisk base;
    fill(base);
    OverlayDisk overlay(base, kWorkDir);
    EXPECT_EQ(c.call(overlay), c.expected);
    EXPECT_EQ(overlay.changeCount(), c.expected == FsError::kNone ? 1u : 0u);
  }
  FsStatus error;
  EXPECT_EQ(overlay_.openInput("../a", error), nullptr);
  EXPECT_EQ(error, FsError::kNotFound);
}

TEST_F(OverlayDiskTest, PathsOfOneEntryInAnyFormNameIt) {
  ASSERT_EQ(write(overlay_, "../a/x.sid", "x"), FsError::kNone);
  for (const char* path : {"/main/a/x.sid", "../a/x.sid", "./../a/./x.sid", "../a/sub/../x.sid", "//main//a/x.sid",
                           "../../../main/a/x.sid"})
    EXPECT_EQ(contents(overlay_, path), "x") << path;
}

TEST_F(OverlayDiskTest, RenamedBaseFileIsStillTheBaseFile) {
  EntryStatus before = overlay_.status("../a/one.sid", false);
  ASSERT_EQ(overlay_.rename("../a/one.sid", "../a/uno.sid"), FsError::kNone);
  EntryStatus after = overlay_.status("../a/uno.sid", false);
  EXPECT_EQ(after.device, before.device);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(contents(overlay_, "../a/uno.sid"), "1");
  // A file the overlay writes is never the same file as a base file.
  ASSERT_EQ(write(overlay_, "../a/new.sid", "1"), FsError::kNone);
  EntryStatus made = overlay_.status("../a/new.sid", false);
  EXPECT_EQ(made.kind, EntryKind::kRegular);
  EXPECT_EQ(made.size, 1);
  EXPECT_FALSE(made.device == before.device && made.inode == before.inode);
  // Two names of one file share what happens to it.
  ASSERT_EQ(overlay_.link("../a/two.sid", "../a/dos.sid"), FsError::kNone);
  ASSERT_EQ(write(overlay_, "../a/two.sid", "22", false), FsError::kNone);
  EXPECT_EQ(contents(overlay_, "../a/dos.sid"), "22");
}

TEST_F(OverlayDiskTest, PublishedFilesLeaveNoTemporaryFileAndKeepMemoryToTheChanges) {
  struct Bytes : FileWriter {
    bool writeTo(OutputFile& out) override { return out.write("tune", 4); }
  } writer;
  FsStatus error;
  EXPECT_EQ(publishFile(overlay_, "../a/one.sid", PublishMode::kNewFile, nullptr, writer, error),
            PublishResult::kTargetExists);
  EXPECT_EQ(overlay_.changeCount(), 0u);
  EXPECT_EQ(publishFile(overlay_, "../a/one.sid", PublishMode::kReplace, nullptr, writer, error),
            PublishResult::kDone);
  EXPECT_EQ(publishFile(overlay_, "../a/four.sid", PublishMode::kNewFile, nullptr, writer, error),
            PublishResult::kDone);
  EXPECT_EQ(contents(overlay_, "../a/one.sid"), "tune");
  EXPECT_EQ(listing(overlay_, "../a"), std::vector<std::string>({"one.sid", "two.sid", "three.sid", "sub", "four.sid"}));
  EXPECT_EQ(overlay_.changeCount(), 2u);
}

// The bytes held count what the group's files hold: a file written again
// from its start counts once, and the count starts anew after a clear.
TEST_F(OverlayDiskTest, HeldBytesFollowTheFilesWrittenUntilCleared) {
  EXPECT_EQ(overlay_.heldBytes(), 0u);
  ASSERT_EQ(write(overlay_, "../a/made.sid", "12345"), FsError::kNone);
  ASSERT_EQ(write(overlay_, "../a/one.sid", "123", false), FsError::kNone);
  EXPECT_EQ(overlay_.heldBytes(), 8u);
  ASSERT_EQ(write(overlay_, "../a/made.sid", "12", false), FsError::kNone);
  EXPECT_EQ(overlay_.heldBytes(), 5u);
  // A base file renamed keeps its bytes in the base.
  ASSERT_EQ(overlay_.rename("../a/two.sid", "../a/moved.sid"), FsError::kNone);
  EXPECT_EQ(overlay_.heldBytes(), 5u);
  overlay_.clear();
  EXPECT_EQ(overlay_.heldBytes(), 0u);
  ASSERT_EQ(write(overlay_, "../a/made.sid", "1234"), FsError::kNone);
  EXPECT_EQ(overlay_.heldBytes(), 4u);
}

// A lookup in any letter case finds the first match of the overlay's own
// listing, whichever changes the directory holds.
void expectLookupsAsListed(OverlayDisk& overlay, const std::string& log) {
  for (const char* directory : {"/main/a", "/main/a/sub", "/main/empty", "/main/b", "/main/update"}) {
    NameCollector names;
    bool listable = overlay.listDirectory(directory, names);
    for (const char* name : {"one.sid", "ONE.SID", "two.sid", "x", "Y", "w", "DEEP.sid", "new.sid", "z", "three.sid"}) {
      std::string expected = "<none>";
      for (const std::string& listed : names.names) {
        if (listable && equalsIgnoringCase(listed.c_str(), name)) {
          expected = listed;
          break;
        }
      }
      PathText found;
      EXPECT_EQ(overlay.findEntry(directory, name, found) ? found.text() : "<none>", expected)
          << directory << " " << name << "\n" << log;
    }
  }
}

// What each change tells the base held before it is what the base holds,
// untouched as it is.
void expectBaseKindsOfTheBase(OverlayDisk& overlay, Disk& base, const std::string& log) {
  for (const OverlayDisk::Change& change : overlay.changes()) {
    if (!change.baseKindKnown) continue;
    EXPECT_EQ(change.baseKind, base.status(change.path.c_str(), false).kind) << change.path << "\n" << log;
  }
}

// The same random calls on a MemDisk and on an overlay over a copy of it must
// succeed and fail alike and leave the same tree.
TEST(OverlayDiskPropertyTest, RandomCallsEndAsOnTheDiskItself) {
  const std::vector<std::string> paths = {
      "/main/a", "/main/a/sub", "/main/empty", "/main/b", "../a/one.sid", "/main/a/two.sid", "../a/sub/deep.sid",
      "../b/x", "/main/b/y", "/main/empty/z", "new.sid", "../a/./sub/../three.sid", "/main/a/sub/w",
      "/main/a/ONE.sid", "../a/Two.SID"};
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&] { return paths[random() % paths.size()].c_str(); };
    MemDisk direct, base;
    fill(direct);
    fill(base);
    OverlayDisk overlay(base, kWorkDir);
    std::string log;
    for (int step = 0; step < 40; ++step) {
      const char* a = pick();
      const char* b = pick();
      // No links: MemDisk renames one name of a file onto another, where a
      // file system (and the overlay) leaves both.
      int call = static_cast<int>(random() % 7);
      std::string bytes = std::string("s").append(std::to_string(step));
      bool exclusive = random() % 2 == 0;
      auto apply = [&](Disk& disk) {
        switch (call) {
          case 0: return write(disk, a, bytes, exclusive);
          case 1: return disk.makeDirectory(a);
          case 2: return disk.removeDirectory(a);
          case 3: return disk.removeFile(a);
          case 4: return disk.rename(a, b);
          case 5: return disk.renameNoReplace(a, b);
          default: return FsStatus(contents(disk, a) == "<missing>" ? FsError::kNotFound : FsError::kNone, a);
        }
      };
      // MemDisk loses a renamed file whose new directory is missing; such
      // renames are left out until it no longer does.
      std::string into(b);
      into.resize(into.rfind('/') == std::string::npos ? 0 : into.rfind('/'));
      if ((call == 4 || call == 5) && !direct.isListable(into.empty() ? "." : into.c_str())) call = 6;
      log += std::to_string(call) + " " + a + " " + b + "\n";
      bool directOk = apply(direct) == FsError::kNone;
      bool overlayOk = apply(overlay) == FsError::kNone;
      ASSERT_EQ(directOk, overlayOk) << log;
    }
    ASSERT_EQ(tree(overlay), direct.tree()) << log;
    expectLookupsAsListed(overlay, log);
    expectBaseKindsOfTheBase(overlay, base, log);
    MemDisk fresh;
    fill(fresh);
    ASSERT_EQ(base.tree(), fresh.tree());
  }
}

}  // namespace
}  // namespace zoma

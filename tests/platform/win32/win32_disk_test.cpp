// The Windows disk on a real directory: run under wine by the windows preset,
// on Windows by hand. Each test works in a fresh directory that is also the
// working directory, with paths as the tool writes them.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fs/disk.h"
#include "fs/path/path_text.h"
#include "platform/win32/wide_path.h"

namespace zoma {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory, but disk_ refers to the one system disk, so files it still
// holds open would outlast a test if TearDown did not sync.
class Win32DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t base[MAX_PATH + 1];
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, base), 0u);
    // The process number keeps runs at the same time apart, and the test's name keeps the tests of
    // one run apart.
    root_ = fs::path(base) / ("zoma-disk-" + std::to_string(GetCurrentProcessId()) + "-" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Wine numbers processes alike from run to run: a tree a run before left
    // behind goes first.
    removeTree(longForm(root_));
    fs::create_directories(root_);
    previous_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    // The disk keeps written files open until its next sync, and Windows
    // removes no directory that holds an open file.
    EXPECT_EQ(disk_.syncFileSystem("."), FsError::kNone);
    // The process has to leave root_ before the tree is removed, since Windows does not remove a
    // directory that is a process's current one.
    fs::current_path(previous_);
    EXPECT_TRUE(removeTree(longForm(root_)));
  }
  // The "\\?\" form, without which paths stop at 260 characters.
  static std::wstring longForm(const fs::path& path) { return L"\\\\?\\" + path.wstring(); }
  // Removes path and everything below it, read-only files included (which
  // the C++ library's remove_all cannot); true when nothing is left.
  static bool removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    // A missing path gives no search handle; the steps after the loop then find nothing there, and
    // the result is still true. SetUp relies on this when no earlier tree exists.
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = found.cFileName;
        // Every listing of a subdirectory holds these two; following "." would recurse into the
        // same directory without end.
        if (name == L"." || name == L"..") continue;
        std::wstring entry = path + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          // The result can be ignored: anything left below keeps this directory from being
          // removed, and the check at the end then reports it.
          removeTree(entry);
        } else {
          // DeleteFileW refuses a file with the read-only attribute, so the attribute is cleared
          // first.
          SetFileAttributesW(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(entry.c_str());
        }
      } while (FindNextFileW(search, &found));
      // An open search keeps the directory in use, so it is closed before RemoveDirectoryW.
      FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
  }

  // Writes bytes through the disk, ending with finish().
  FsStatus write(const char* path, const std::string& bytes, bool exclusive = true) {
    // The first step to fail decides the result: createFile reports through error, while a failed
    // write or finish leaves its reason in the file object. With exclusive false an existing file
    // is written over.
    FsStatus error;
    std::unique_ptr<OutputFile> out = disk_.createFile(path, 0644, exclusive, error);
    if (!out) return error;
    if (!out->write(bytes.data(), bytes.size()) || !out->finish()) return out->error();
    return {};
  }
  std::string read(const char* path) {
    std::string bytes;
    // No test writes this text to a file, so a failed read shows up as a mismatch in the caller's
    // comparison.
    return readWholeFile(disk_, path, bytes) ? bytes : "<unreadable>";
  }
  std::vector<std::string> names(const char* directory) {
    NameCollector listing;
    EXPECT_TRUE(disk_.listDirectory(directory, listing)) << directory;
    // The order of a listing is up to the file system, so the names are sorted before tests
    // compare them.
    std::sort(listing.names.begin(), listing.names.end());
    return listing.names;
  }
  // Another program's handle on path that shares nothing.
  HANDLE lockOut(const char* path) {
    std::wstring wide;
    EXPECT_TRUE(wideFromUtf8(path, wide));
    // Share mode 0 makes other opens fail until this handle is closed, which is the caller's task.
    // The call itself fails while the disk still holds the file open, so a caller syncs first.
    return CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  Disk& disk_ = systemDisk();
  fs::path root_;
  fs::path previous_;
};

TEST_F(Win32DiskTest, NamesKeepTheirUtf8BytesThroughCreateListAndRead) {
  const char* kNames[] = {"M\xC3\xBCller.sid", "\xE6\x97\xA5\xE6\x9C\xAC.sid", "\xF0\x9F\x8E\xB5.sid", "plain.sid"};
  // Each file holds its own name, so the read below also proves that the name opened the right
  // file.
  for (const char* name : kNames) ASSERT_EQ(write(name, name), FsError::kNone) << name;
  std::vector<std::string> expected(std::begin(kNames), std::end(kNames));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names("."), expected);
  for (const char* name : kNames) {
    EXPECT_EQ(read(name), name);
    EXPECT_EQ(disk_.status(name, false).kind, EntryKind::kRegular) << name;
  }
  PathText found;
  // The search ignores case, but the answer is the name as stored, not as asked for.
  ASSERT_TRUE(disk_.findEntry(".", "PLAIN.SID", found));
  EXPECT_STREQ(found.text(), "plain.sid");
}

TEST_F(Win32DiskTest, PathsLongerThanMaxPathWork) {
  // The directories come to 1 + 10 * 21 + 20 * 22 = 651 characters, so the limit of 260 is crossed
  // partway down and makeDirectory is tried on both sides of it.
  std::string path = ".";
  for (int i = 0; i < 30; ++i) {
    path += "/composer_directory_" + std::to_string(i);
    ASSERT_EQ(disk_.makeDirectory(path.c_str()), FsError::kNone) << path.size();
  }
  std::string file = path + "/a_tune_with_a_long_name.sid";
  ASSERT_GT((root_.string() + file).size(), 600u);
  ASSERT_EQ(write(file.c_str(), "deep"), FsError::kNone);
  EXPECT_EQ(read(file.c_str()), "deep");
  EXPECT_EQ(names(path.c_str()), std::vector<std::string>{"a_tune_with_a_long_name.sid"});
  EXPECT_TRUE(disk_.isListable(path.c_str()));
  std::string moved = path + "/moved.sid";
  EXPECT_EQ(disk_.rename(file.c_str(), moved.c_str()), FsError::kNone);
  EXPECT_EQ(disk_.removeFile(moved.c_str()), FsError::kNone);
  // This works only because the file was moved and then removed; the directories above are left to
  // TearDown.
  EXPECT_EQ(disk_.removeDirectory(path.c_str()), FsError::kNone);
}

TEST_F(Win32DiskTest, IdentityIsVolumeAndFileIndex) {
  ASSERT_EQ(write("one.sid", "1"), FsError::kNone);
  ASSERT_EQ(write("two.sid", "2"), FsError::kNone);
  EntryStatus one = disk_.status("one.sid", false);
  EntryStatus two = disk_.status("two.sid", false);
  EXPECT_NE(one.inode, 0u);
  EXPECT_EQ(one.device, two.device);
  EXPECT_NE(one.inode, two.inode);
  // The file index belongs to the file and not to its name, so it has to survive a rename.
  ASSERT_EQ(disk_.rename("one.sid", "renamed.sid"), FsError::kNone);
  EntryStatus renamed = disk_.status("renamed.sid", false);
  EXPECT_EQ(renamed.inode, one.inode);
  EXPECT_EQ(renamed.size, 1);
  EXPECT_NE(renamed.modified.seconds, 0);
  EXPECT_EQ(disk_.status(".", false).kind, EntryKind::kDirectory);
  EXPECT_EQ(disk_.status("one.sid", false).kind, EntryKind::kMissing);
}

TEST_F(Win32DiskTest, HardLinkSharesTheFileOrSaysNotSupported) {
  ASSERT_EQ(write("tune.sid", "data"), FsError::kNone);
  FsStatus linked = disk_.link("tune.sid", "second.sid");
  // Some file systems have no hard links, and there this answer is correct, so the test is skipped
  // instead of failed.
  if (linked == FsError::kNotSupported) GTEST_SKIP() << "this volume keeps no second names";
  ASSERT_EQ(linked, FsError::kNone);
  EXPECT_EQ(disk_.status("second.sid", false).inode, disk_.status("tune.sid", false).inode);
  EXPECT_EQ(read("second.sid"), "data");
  // The name made above is taken now, and a link never replaces an existing name.
  EXPECT_EQ(disk_.link("tune.sid", "second.sid"), FsError::kExists);
}

TEST_F(Win32DiskTest, RenamesReplaceOrRefuseAnExistingTarget) {
  ASSERT_EQ(write("a.sid", "A"), FsError::kNone);
  ASSERT_EQ(write("b.sid", "B"), FsError::kNone);
  EXPECT_EQ(disk_.renameNoReplace("a.sid", "b.sid"), FsError::kExists);
  EXPECT_EQ(read("a.sid"), "A");
  EXPECT_EQ(read("b.sid"), "B");
  // From here a.sid becomes c.sid and c.sid then replaces b.sid, so b.sid ends up holding "A" as
  // the only name left.
  EXPECT_EQ(disk_.renameNoReplace("a.sid", "c.sid"), FsError::kNone);
  EXPECT_EQ(disk_.rename("c.sid", "b.sid"), FsError::kNone);
  EXPECT_EQ(read("b.sid"), "A");
  EXPECT_EQ(names("."), std::vector<std::string>{"b.sid"});
  EXPECT_EQ(disk_.rename("missing.sid", "d.sid"), FsError::kNotFound);
}

TEST_F(Win32DiskTest, ReadOnlyFilesAreReplacedAndRemovedAsOnPosix) {
  for (const char* name : {"kept.sid", "replaced.sid", "removed.sid"}) {
    FsStatus error;
    std::unique_ptr<OutputFile> out = disk_.createFile(name, 0644, true, error);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write("old", 3));
    EntryStatus readOnly;
    // 0444 has no write bit, which is what makes the file read-only once it is finished.
    readOnly.permissions = 0444;
    out->takeOwnerAndMode(readOnly);
    ASSERT_TRUE(out->finish());
    EXPECT_EQ(disk_.status(name, false).permissions, 0444u) << name;
  }
  ASSERT_EQ(write("new.sid", "new"), FsError::kNone);
  EXPECT_EQ(disk_.rename("new.sid", "replaced.sid"), FsError::kNone);
  EXPECT_EQ(read("replaced.sid"), "new");
  EXPECT_EQ(disk_.removeFile("removed.sid"), FsError::kNone);
  // kept.sid is left read-only on purpose of the listing, so TearDown has to remove a read-only
  // file as well.
  EXPECT_EQ(names("."), (std::vector<std::string>{"kept.sid", "replaced.sid"}));
}

TEST_F(Win32DiskTest, NamesWindowsRefusesAreNeverCreated) {
  // A source that exists makes sure the refusals below come from the target's name and not from a
  // missing source.
  ASSERT_EQ(write("source.sid", "s"), FsError::kNone);
  for (const char* name : {"aux.sid", "AUX", "con.txt", "com1.sid", "lpt9", "a<b.sid", "a:b.sid", "a|b.sid",
                           "what?.sid", "star*.sid", "trail.", "trail ", "a\"b"}) {
    FsStatus error;
    EXPECT_EQ(disk_.createFile(name, 0644, true, error), nullptr) << name;
    EXPECT_EQ(error, FsError::kNotSupported) << name;
    EXPECT_EQ(disk_.makeDirectory(name), FsError::kNotSupported) << name;
    EXPECT_EQ(disk_.rename("source.sid", name), FsError::kNotSupported) << name;
    EXPECT_EQ(disk_.renameNoReplace("source.sid", name), FsError::kNotSupported) << name;
    EXPECT_EQ(disk_.link("source.sid", name), FsError::kNotSupported) << name;
    // Looking up or removing such a name answers that nothing is there, since no file can bear it;
    // only making one is unsupported.
    EXPECT_EQ(disk_.status(name, false).kind, EntryKind::kMissing) << name;
    EXPECT_EQ(disk_.removeFile(name), FsError::kNotFound) << name;
  }
  // A name that slipped through need not show under its own spelling: on NTFS "a:b.sid" would make
  // a file "a" with a second stream. The whole listing is therefore compared.
  EXPECT_EQ(names("."), std::vector<std::string>{"source.sid"});
}

// Each names the path it was given.
TEST_F(Win32DiskTest, FailuresHaveTheirKinds) {
  ASSERT_EQ(disk_.makeDirectory("dir"), FsError::kNone);
  ASSERT_EQ(write("dir/inside.sid", "x"), FsError::kNone);
  // The calls run in order while the table is built, and the loop below only compares. Rows depend
  // on those before: dir has to survive the refused removal for the later rows to find it.
  struct Case {
    const char* what;
    FsStatus got;
    FsStatus expected;
  } cases[] = {
      {"make an existing directory", disk_.makeDirectory("dir"), FsStatus(FsError::kExists, "dir")},
      {"remove a full directory", disk_.removeDirectory("dir"), FsStatus(FsError::kNotEmpty, "dir")},
      {"remove a missing directory", disk_.removeDirectory("nothing"), FsStatus(FsError::kNotFound, "nothing")},
      {"remove a missing file", disk_.removeFile("nothing.sid"), FsStatus(FsError::kNotFound, "nothing.sid")},
      {"create an existing file exclusively", write("dir/inside.sid", "y"),
       FsStatus(FsError::kExists, "dir/inside.sid")},
      {"create in a missing directory", write("nothing/x.sid", "y"), FsStatus(FsError::kNotFound, "nothing/x.sid")},
      {"make below a file", disk_.makeDirectory("dir/inside.sid/sub"),
       FsStatus(FsError::kNotFound, "dir/inside.sid/sub")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  FsStatus error;
  EXPECT_EQ(disk_.openInput("nothing.sid", error), nullptr);
  EXPECT_EQ(error, FsError::kNotFound);
  EXPECT_EQ(disk_.openInput("dir", error), nullptr);
  EXPECT_EQ(error, FsError::kNotFound) << "a directory is no input file";
  EXPECT_FALSE(disk_.isListable("dir/inside.sid"));
  NameCollector none;
  EXPECT_FALSE(disk_.listDirectory("nothing", none));
}

TEST_F(Win32DiskTest, FileAnotherProgramHoldsIsDenied) {
  ASSERT_EQ(write("held.sid", "x"), FsError::kNone);
  // The disk still holds the file just written, and lockOut, which shares nothing, could not open
  // it before this sync.
  ASSERT_EQ(disk_.syncFileSystem("."), FsError::kNone);
  HANDLE held = lockOut("held.sid");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(disk_.removeFile("held.sid"), FsError::kDenied);
  EXPECT_EQ(disk_.rename("held.sid", "moved.sid"), FsError::kDenied);
  // Not exclusive, because an exclusive create could be refused for the name being taken instead
  // of for the lock.
  EXPECT_EQ(write("held.sid", "y", false), FsError::kDenied);
  FsStatus error;
  EXPECT_EQ(disk_.openInput("held.sid", error), nullptr);
  EXPECT_EQ(error, FsError::kDenied);
  CloseHandle(held);
  // The refused write must not have emptied the file either.
  EXPECT_EQ(read("held.sid"), "x");
}

// Written files stay open until the next sync; the disk must let go of one
// before anything replaces or removes it.
TEST_F(Win32DiskTest, WrittenFilesCanBeChangedBeforeAndAfterTheSync) {
  ASSERT_EQ(write("a.sid", "first"), FsError::kNone);
  EXPECT_EQ(disk_.removeFile("a.sid"), FsError::kNone);
  EXPECT_EQ(write("a.sid", "second"), FsError::kNone) << "the removed name is free at once";
  ASSERT_EQ(write("b.sid", "other"), FsError::kNone);
  EXPECT_EQ(disk_.rename("b.sid", "a.sid"), FsError::kNone);
  // a.sid is now the file written as b.sid and not yet synced, so the disk is asked to write over
  // a file it may still hold.
  EXPECT_EQ(write("a.sid", "truncated", false), FsError::kNone);
  EXPECT_EQ(disk_.syncFileSystem("."), FsError::kNone);
  EXPECT_EQ(read("a.sid"), "truncated");
  ASSERT_EQ(disk_.makeDirectory("d"), FsError::kNone);
  EXPECT_EQ(disk_.syncDirectory("d"), FsError::kNone);
  EXPECT_EQ(disk_.syncFileSystem("."), FsError::kNone) << "a sync with nothing pending";
  // Many files are written with no sync between them, so keeping them open until the next one must
  // not run into a limit on open files.
  for (int i = 0; i < 600; ++i) ASSERT_EQ(write(("many" + std::to_string(i)).c_str(), "m"), FsError::kNone);
  EXPECT_EQ(disk_.syncFileSystem("."), FsError::kNone);
  // The 600 files, a.sid and d; b.sid went when it was renamed over a.sid.
  EXPECT_EQ(names(".").size(), 602u);
}

TEST_F(Win32DiskTest, ListingSeesEveryEntryOnceAndStopsWhenAsked) {
  for (int i = 0; i < 300; ++i) ASSERT_EQ(write(("t" + std::to_string(i) + ".sid").c_str(), ""), FsError::kNone);
  ASSERT_EQ(disk_.makeDirectory("sub"), FsError::kNone);
  std::vector<std::string> all = names(".");
  // 300 files and "sub", so "." and ".." are not passed to the visitor.
  EXPECT_EQ(all.size(), 301u);
  // In a sorted list equal names stand side by side, so finding no equal neighbours means no name
  // came twice.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  struct FirstTwo : EntryVisitor {
    int seen = 0;
    // The first call returns true (1 < 2) and the second false (2 < 2), so two entries are seen.
    // Stopping early still counts as a listing that succeeded.
    bool visit(const char*) override { return ++seen < 2; }
  } firstTwo;
  EXPECT_TRUE(disk_.listDirectory(".", firstTwo));
  EXPECT_EQ(firstTwo.seen, 2);
  EXPECT_EQ(names("sub"), std::vector<std::string>{});
}

TEST_F(Win32DiskTest, AppendCutsToTheKeptLengthFirst) {
  ASSERT_EQ(write("journal", "header|old tail"), FsError::kNone);
  FsStatus error;
  // The 7 bytes kept are "header|"; "old tail" is cut off before "new" goes in, which leaves 10
  // bytes.
  std::unique_ptr<OutputFile> out = disk_.openToAppend("journal", 7, error);
  ASSERT_TRUE(out) << error.text();
  ASSERT_TRUE(out->write("new", 3));
  ASSERT_TRUE(out->sync());
  ASSERT_TRUE(out->finish());
  EXPECT_EQ(read("journal"), "header|new");
  // A kept length beyond the file's 10 bytes is refused; the file is not stretched to fit.
  EXPECT_EQ(disk_.openToAppend("journal", 99, error), nullptr);
  std::unique_ptr<InputFile> in = disk_.openInput("journal", error);
  ASSERT_TRUE(in);
  // One byte more than is read, so the zero left at the end terminates the text for the
  // comparison.
  char middle[4] = {};
  EXPECT_EQ(in->readAt(middle, 3, 7), 3);
  EXPECT_STREQ(middle, "new");
  // Reading past the end gives 0 bytes, as at the end of a file, and not an error.
  EXPECT_EQ(in->readAt(middle, 3, 100), 0);
  EntryStatus status;
  EXPECT_TRUE(in->entryStatus(status));
  EXPECT_EQ(status.size, 10);
}

}  // namespace
}  // namespace zoma

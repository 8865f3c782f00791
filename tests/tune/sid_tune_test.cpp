/*
 * Runs mySidTune against real files in a temporary directory: plain and PP20-packed loading, song
 * limits, applyFixLoad() and, above all, what saveToFile() does to the entries on disk. A typical
 * test writes a file, constructs the tune, changes its public fields, saves, and then inspects
 * bytes, modes or the directory listing, where a leftover temporary file would show. A failed load
 * leaves status false, and a later save is refused with the load's message unchanged.
 */
#include "tune/sid_tune.h"

#include "fs/disk.h"
#include "fs/forwarding_disk.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "testing/pp20_encoder.h"
#include "testing/sid_image.h"
#include "testing/temp_dir.h"

namespace zoma {
namespace {

using testing::SidImage;

// Sorted because readdir promises no order. Other names starting with a dot are kept, so a hidden
// temporary file would be noticed; a directory that cannot be opened gives an empty list.
std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Follows links and returns 0 when stat fails, which no expected mode here equals.
mode_t modeOf(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class SidTuneTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ / name;
    testing::writeFile(path, bytes);
    return path;
  }

  testing::TempDir dir_;
};

TEST_F(SidTuneTest, UnreadableFilesGiveTheirStatusTexts) {
  std::string empty = write("empty.sid", "");
  // 300 bytes is more than the 126 that a header with two data bytes needs, so it is the content
  // that gets refused.
  std::string text = write("notes.txt", std::string(300, 'a'));
  // "PP20" with a table that no packer writes: not unpacked, read as plain data.
  std::string unknownTable = write("pp.sid", std::string("PP20\x09\x0A\x0C\x0E", 8) + std::string(200, '\0'));
  testing::makeDirs(dir_ / "folder");
  struct {
    std::string path;
    const char* statusText;
  } cases[] = {
      {dir_ / "missing.sid", "ERROR: Could not open file for binary input"},
      {dir_ / "folder", "ERROR: Could not open file for binary input"},
      {empty, "ERROR: File is empty"},
      {text, "ERROR: Could not determine file format"},
      {unknownTable, "ERROR: Could not determine file format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    mySidTune tune(systemDisk(), c.path.c_str(), 0);
    EXPECT_FALSE(tune.status);
    EXPECT_STREQ(tune.statusText, c.statusText);
    EXPECT_STREQ(tune.formatText, "N/A");
  }
}

TEST_F(SidTuneTest, LoadedTuneKeepsTheWholeImage) {
  SidImage image;
  image.data = "\x01\x02\x03";
  std::string bytes = image.bytes();
  mySidTune tune(systemDisk(), write("a.sid", bytes).c_str(), 0);
  ASSERT_TRUE(tune.status);
  EXPECT_STREQ(tune.statusText, "No errors");
  ASSERT_EQ(tune.imageLength, bytes.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tune.image), tune.imageLength), bytes);
  EXPECT_EQ(tune.dataStart, 0x7Eu);
  EXPECT_EQ(tune.dataLength, 3u);
}

TEST_F(SidTuneTest, SongCountsAreClamped) {
  // The song count is brought into 1-256 first and the start song is compared with the result: for
  // 300 songs, start 257 exceeds the clamped 256 and becomes 1. A start of 0 becomes 1 as well.
  struct {
    std::uint16_t songs, startSong, wantSongs, wantStart;
  } cases[] = {{0, 0, 1, 1}, {3, 5, 3, 1}, {300, 256, 256, 256}, {300, 257, 256, 1}, {256, 256, 256, 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.songs << " songs, start " << c.startSong);
    SidImage image;
    image.songs = c.songs;
    image.startSong = c.startSong;
    mySidTune tune(systemDisk(), write("songs.sid", image.bytes()).c_str(), 0);
    ASSERT_TRUE(tune.status);
    EXPECT_EQ(tune.songs, c.wantSongs);
    EXPECT_EQ(tune.startSong, c.wantStart);
  }
}

TEST_F(SidTuneTest, SaveOfAnUnloadedTuneTouchesNothing) {
  std::string path = write("notes.txt", "not a tune at all, but long enough? no.");
  mySidTune tune(systemDisk(), path.c_str(), 0);
  ASSERT_FALSE(tune.status);
  // Overwriting is allowed here, so it is the failed load that blocks the save and keeps the text
  // file intact.
  EXPECT_FALSE(tune.saveToFile(path.c_str(), true));
  EXPECT_STREQ(tune.statusText, "ERROR: Could not determine file format");
  EXPECT_EQ(testing::readFile(path), "not a tune at all, but long enough? no.");
  EXPECT_FALSE(tune.saveToFile((dir_ / "new.sid").c_str(), true));
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{"notes.txt"});
}

TEST_F(SidTuneTest, SaveWithoutOverwriteRefusesAnExistingFile) {
  std::string source = write("a.sid", SidImage().bytes());
  std::string other = write("b.sid", "keep me");
  mySidTune tune(systemDisk(), source.c_str(), 0);
  ASSERT_TRUE(tune.status);
  EXPECT_FALSE(tune.saveToFile(other.c_str(), false));
  EXPECT_STREQ(tune.statusText, "ERROR: Could not create output file");
  // This still reports the load; the refused save shows in the return value and statusText.
  EXPECT_TRUE(tune.status);
  EXPECT_EQ(testing::readFile(other), "keep me");
  EXPECT_EQ(listDir(dir_.path()), (std::vector<std::string>{"a.sid", "b.sid"}));
}

TEST_F(SidTuneTest, SaveWithOverwriteReplacesTheFileAndKeepsItsMode) {
  std::string path = write("a.sid", SidImage().bytes());
  // 0640 differs from the 0644 a new file would get under the common mask 022, so a mode that was
  // not carried over shows.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  mySidTune tune(systemDisk(), path.c_str(), 0);
  std::strcpy(tune.creditStrings[0], "New title");
  ASSERT_TRUE(tune.saveToFile(path.c_str(), true));
  EXPECT_STREQ(tune.statusText, "No errors");
  EXPECT_EQ(testing::decodeSidFile(testing::readFile(path)).name, "New title");
  EXPECT_EQ(modeOf(path), 0640u);
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{"a.sid"});
}

TEST_F(SidTuneTest, NewFileGetsDefaultModeLessTheMask) {
  mySidTune tune(systemDisk(), write("a.sid", SidImage().bytes()).c_str(), 0);
  // The mask belongs to the whole process and is put back before the assertion, which could leave
  // the test early.
  mode_t previous = ::umask(027);
  bool saved = tune.saveToFile((dir_ / "new.sid").c_str(), false);
  ::umask(previous);
  ASSERT_TRUE(saved) << tune.statusText;
  EXPECT_EQ(modeOf(dir_ / "new.sid"), 0640u);
}

TEST_F(SidTuneTest, SaveIntoAMissingDirectoryCannotCreate) {
  mySidTune tune(systemDisk(), write("a.sid", SidImage().bytes()).c_str(), 0);
  EXPECT_FALSE(tune.saveToFile((dir_ / "nowhere/a.sid").c_str(), true));
  EXPECT_STREQ(tune.statusText, "ERROR: Could not create output file");
}

TEST_F(SidTuneTest, SaveOntoADirectoryLeavesItAndNoTemporaryFile) {
  mySidTune tune(systemDisk(), write("a.sid", SidImage().bytes()).c_str(), 0);
  testing::makeDirs(dir_ / "folder");
  EXPECT_FALSE(tune.saveToFile((dir_ / "folder").c_str(), true));
  EXPECT_STREQ(tune.statusText, "ERROR: Could not create output file");
  EXPECT_EQ(listDir(dir_.path()), (std::vector<std::string>{"a.sid", "folder"}));
}

TEST_F(SidTuneTest, SaveThroughASymbolicLinkReplacesTheFileBehindIt) {
  std::string real = write("real.sid", SidImage().bytes());
  std::string link = dir_ / "link.sid";
  ASSERT_EQ(::symlink("real.sid", link.c_str()), 0);
  mySidTune tune(systemDisk(), link.c_str(), 0);
  std::strcpy(tune.creditStrings[1], "Linked");
  ASSERT_TRUE(tune.saveToFile(link.c_str(), true));
  struct stat info;
  // lstat looks at the link itself. Replacing the link's name instead of its target would have
  // left a regular file here.
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(testing::decodeSidFile(testing::readFile(real)).author, "Linked");
}

// Counts the status queries that reach the system's disk.
class StatusCounter : public ForwardingDisk {
 public:
  using ForwardingDisk::ForwardingDisk;
  EntryStatus status(const char* path, bool followLinks) override {
    ++queries;
    return inner().status(path, followLinks);
  }
  int queries = 0;
};

// The load tells the save what the entry is, unless it was reached through a link.
TEST_F(SidTuneTest, SavingTheLoadedFileBackAsksNoStatus) {
  std::string path = write("a.sid", SidImage().bytes());
  std::string other = write("b.sid", SidImage().bytes());
  // The tunes go back to this disk when they save, so it is declared before them and outlives
  // them.
  StatusCounter counter(systemDisk());
  mySidTune tune(counter, path.c_str(), 0);
  ASSERT_TRUE(tune.saveToFile(path.c_str(), true)) << tune.statusText;
  EXPECT_EQ(counter.queries, 0);
  ASSERT_TRUE(tune.saveToFile(other.c_str(), true)) << tune.statusText;
  // This path is not the loaded one, so the save has to ask once what is there.
  EXPECT_EQ(counter.queries, 1);
  ASSERT_EQ(::symlink("a.sid", (dir_ / "link.sid").c_str()), 0);
  mySidTune linked(counter, (dir_ / "link.sid").c_str(), 0);
  ASSERT_TRUE(linked.saveToFile((dir_ / "link.sid").c_str(), true)) << linked.statusText;
  EXPECT_EQ(counter.queries, 3);  // the link, then the file it leads to
}

// The save is cut by a file-size limit in a child process; the old file must
// survive byte for byte and the temporary file must be gone.
TEST_F(SidTuneTest, FailedSaveLeavesTheOriginalUntouched) {
  SidImage image;
  image.data.assign(4096, '\x42');
  std::string original = image.bytes();
  std::string path = write("a.sid", original);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // A child takes the limit because it applies to the whole process, and a lowered hard limit
  // cannot be raised again without privilege. SIGXFSZ is ignored so that the write fails with an
  // error instead of killing the child. Leaving by _exit skips the fixture's destructors and the
  // remaining tests, which belong to the parent.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    mySidTune tune(systemDisk(), path.c_str(), 0);
    if (!tune.status) ::_exit(3);
    std::strcpy(tune.creditStrings[0], "Changed");
    // Set after loading. The new file needs 0x7C + 2 + 4096 = 4222 bytes, so writing it runs into
    // the limit of 1000.
    rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bool saved = tune.saveToFile(path.c_str(), true);
    ::_exit(saved ? 0 : std::string(tune.statusText) == "ERROR: File I/O error" ? 1 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 1 means the save failed with the I/O error text; 0 would be a save that succeeded, 2 another
  // message and 3 a failed load.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(testing::readFile(path), original);
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{"a.sid"});
}

TEST_F(SidTuneTest, PackedTuneLoadsUnpackedAndIsSavedUnpacked) {
  SidImage image;
  image.name = "Packed";
  // A run of equal bytes packs well, which the length assertion below depends on.
  image.data.assign(600, '\x11');
  std::string plain = image.bytes();
  std::string packed = testing::packPP20(plain, 2);
  ASSERT_LT(packed.size(), plain.size());
  std::string path = write("packed.sid", packed);
  mySidTune tune(systemDisk(), path.c_str(), 0);
  ASSERT_TRUE(tune.status) << tune.statusText;
  EXPECT_STREQ(tune.statusText, "No errors");
  ASSERT_EQ(tune.imageLength, plain.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tune.image), tune.imageLength), plain);
  std::strcpy(tune.creditStrings[0], "Unpacked");
  ASSERT_TRUE(tune.saveToFile(path.c_str(), true));
  std::string saved = testing::readFile(path);
  EXPECT_EQ(saved.substr(0, 4), "PSID");
  testing::SidFileFields out = testing::decodeSidFile(saved);
  EXPECT_EQ(out.name, "Unpacked");
  EXPECT_EQ(out.data, image.data);
}

TEST_F(SidTuneTest, CorruptPackedDataIsNotReadAsPlain) {
  std::string packed = testing::packPP20(SidImage().bytes(), 4);
  // Mark, table and trailer take 4 bytes each. The trailer starts with the unpacked length in
  // three bytes, high byte first, so a 1 in its first byte stands for 0x10000.
  ASSERT_GE(packed.size(), 12u);
  // Claim 64 KiB more output than the stream holds: the decoder runs out of words.
  packed[packed.size() - 4] = '\x01';
  mySidTune tune(systemDisk(), write("corrupt.sid", packed).c_str(), 0);
  EXPECT_FALSE(tune.status);
  // Unlike an unknown table, a damaged stream ends the load with its own message instead of
  // falling back to plain data.
  EXPECT_STREQ(tune.statusText, "PowerPacker: Packed data is corrupt");
  EXPECT_STREQ(tune.formatText, "N/A");
  EXPECT_FALSE(tune.saveToFile((dir_ / "corrupt.sid").c_str(), true));
  EXPECT_EQ(testing::readFile(dir_ / "corrupt.sid"), packed);
}

TEST_F(SidTuneTest, FixLoadDropsTwoDataBytes) {
  SidImage image;
  image.dataLoadAddress = 0x0FFE;
  image.initAddress = 0x1000;
  // The first two bytes are 0x1000 in little-endian order. Dropping them moves the load address
  // from 0x0FFE to 0x1000 and leaves three bytes. The length argument is needed because the
  // literal begins with a zero byte.
  image.data = std::string("\x00\x10\xA9\x00\x60", 5);
  std::string path = write("a.sid", image.bytes());
  mySidTune tune(systemDisk(), path.c_str(), 0);
  ASSERT_TRUE(tune.status);
  ASSERT_TRUE(tune.applyFixLoad());
  EXPECT_EQ(tune.dataLength, 3u);
  ASSERT_TRUE(tune.saveToFile(path.c_str(), true));
  testing::SidFileFields out = testing::decodeSidFile(testing::readFile(path));
  EXPECT_EQ(out.dataLoadAddress, 0x1000);
  EXPECT_EQ(out.data, std::string("\xA9\x00\x60", 3));
}

TEST_F(SidTuneTest, FixLoadRefusesWithoutTwoDataBytes) {
  SidImage image;
  image.loadAddress = 0x1000;
  image.dataLoadAddress.reset();
  image.data = "\x60\x60";
  mySidTune tune(systemDisk(), write("a.sid", image.bytes()).c_str(), 0);
  ASSERT_TRUE(tune.status);
  // 60 60 does not spell the new address 0x1002, yet both bytes go. That empties the data, so
  // dataStart reaches the end of the image, and the second call is refused and changes nothing.
  ASSERT_TRUE(tune.applyFixLoad());
  EXPECT_FALSE(tune.applyFixLoad());
  EXPECT_EQ(tune.loadAddress, 0x1002);
  EXPECT_EQ(tune.dataLength, 0u);
  EXPECT_EQ(tune.dataStart, tune.imageLength);

  mySidTune unloaded(systemDisk(), (dir_ / "missing.sid").c_str(), 0);
  // Without a loaded tune there is no data to drop, and loadAddress keeps its 0.
  EXPECT_FALSE(unloaded.applyFixLoad());
  EXPECT_EQ(unloaded.loadAddress, 0);
}

}  // namespace
}  // namespace zoma

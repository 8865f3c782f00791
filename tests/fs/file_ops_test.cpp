#include "fs/file_ops.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "fs/file_type.h"
#include "testing/temp_dir.h"

namespace zoma {
namespace {

using testing::exists;
using testing::readFile;
using testing::writeFile;

// Records go to memory; the working directory is the collection's update/.
class FileOpsTest : public ::testing::Test {
 protected:
  FileOpsTest() : root_(dir_ / "main") {
    testing::makeDirs(root_ + "/update");
    work_.emplace(root_ + "/update");
    log_ = ::open_memstream(&logText_, &logSize_);
    copyBuffer = new char[kCopyBufferSize];
  }
  ~FileOpsTest() override {
    std::fclose(log_);
    std::free(logText_);
    delete[] copyBuffer;
    copyBuffer = nullptr;
  }

  std::string records() {
    std::fflush(log_);
    return std::string(logText_, logSize_);
  }

  bool copy(const std::string& from, const std::string& to) {
    return copyFile(log_, count_, 7, from.c_str(), to.c_str());
  }

  // Names in dir other than the expected ones (temporary files left behind).
  std::string strayEntries(const std::string& dir, const std::string& expected) {
    std::string stray;
    DIR* listing = ::opendir(dir.c_str());
    while (const dirent* entry = ::readdir(listing)) {
      std::string name = entry->d_name;
      if (name != "." && name != ".." && expected.find("|" + name + "|") == std::string::npos)
        stray += name + " ";
    }
    ::closedir(listing);
    return stray;
  }

  testing::TempDir dir_;
  std::string root_;
  std::optional<testing::ScopedWorkDir> work_;
  char* logText_ = nullptr;
  size_t logSize_ = 0;
  std::FILE* log_;
  int count_ = 0;
};

TEST_F(FileOpsTest, CopiesWholeFilesOfEverySize) {
  for (size_t size : {size_t{0}, size_t{1}, kCopyBufferSize, kCopyBufferSize + 1, 5 * kCopyBufferSize + 17}) {
    SCOPED_TRACE(size);
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(i * 31 + 7);
    std::string from = root_ + "/src" + std::to_string(size), to = root_ + "/dst" + std::to_string(size);
    writeFile(from, bytes);
    ASSERT_TRUE(copy(from, to));
    EXPECT_EQ(readFile(to), bytes);
    EXPECT_EQ(readFile(from), bytes);
  }
  EXPECT_EQ(records(), "");
  EXPECT_EQ(count_, 0);
}

TEST_F(FileOpsTest, RefusesWhatItMustNotCopyOrOverwrite) {
  writeFile(root_ + "/a", "a");
  writeFile(root_ + "/b", "b");
  testing::makeDirs(root_ + "/dir");
  ASSERT_EQ(::symlink("nowhere", (root_ + "/dangling").c_str()), 0);
  EXPECT_FALSE(copy(root_ + "/dir", root_ + "/x"));
  EXPECT_FALSE(copy(root_ + "/missing", root_ + "/x"));
  EXPECT_FALSE(copy(root_ + "/a", root_ + "/b"));
  EXPECT_FALSE(copy(root_ + "/a", root_ + "/dir"));
  EXPECT_FALSE(copy(root_ + "/a", root_ + "/dangling"));
  EXPECT_FALSE(copy(root_ + "/a", root_ + "/no/such/x"));
  EXPECT_EQ(records(),
            "Line 7, UNKNOWN: Could not open source file.\n    " + root_ + "/dir\n"
            "Line 7, UNKNOWN: Could not open source file.\n    " + root_ + "/missing\n"
            "Line 7, UNKNOWN: Destination file already exists.\n    " + root_ + "/b\n"
            "Line 7, UNKNOWN: Could not open destination file.\n    " + root_ + "/dir\n"
            "Line 7, UNKNOWN: Could not open destination file.\n    " + root_ + "/dangling\n"
            "Line 7, UNKNOWN: Could not open destination file.\n    " + root_ + "/no/such/x\n");
  EXPECT_EQ(count_, 6);
  EXPECT_EQ(readFile(root_ + "/b"), "b");
  EXPECT_FALSE(exists(root_ + "/nowhere"));
  EXPECT_EQ(strayEntries(root_, "|a|b|dir|dangling|update|"), "");
}

TEST_F(FileOpsTest, CopyCutShortLeavesNoFileBehind) {
  std::string bytes(100000, 'x');
  writeFile(root_ + "/big", bytes);
  std::fflush(log_);
  pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {50000, 50000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bool copied = copy(root_ + "/big", root_ + "/copy");
    std::string text = records();
    bool recorded = text == "Line 7, UNKNOWN: Stream error during file copy.\n    " + root_ + "/copy\n";
    ::_exit(!copied && recorded && count_ == 1 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(exists(root_ + "/copy"));
  EXPECT_EQ(strayEntries(root_, "|big|update|"), "");
}

TEST_F(FileOpsTest, MakeDirectoryCreatesTheLastComponentOnly) {
  testing::makeDirs(root_ + "/A/B");
  writeFile(root_ + "/A/tune.sid", "t");
  EXPECT_TRUE(makeDirectory(log_, count_, 3, "new"));
  EXPECT_TRUE(makeDirectory(log_, count_, 3, "a\\b\\new"));
  EXPECT_TRUE(makeDirectory(log_, count_, 3, "A/b"));
  EXPECT_FALSE(makeDirectory(log_, count_, 4, "x/y/new"));
  EXPECT_FALSE(makeDirectory(log_, count_, 5, "a/TUNE.SID"));
  EXPECT_FALSE(makeDirectory(log_, count_, 6, ""));
  EXPECT_FALSE(makeDirectory(log_, count_, 7, "\\/"));
  EXPECT_FALSE(makeDirectory(log_, count_, 8, ".."));
  EXPECT_TRUE(isDirectory((root_ + "/new").c_str()));
  EXPECT_TRUE(isDirectory((root_ + "/A/B/new").c_str()));
  EXPECT_FALSE(exists(root_ + "/x"));
  EXPECT_EQ(records(),
            "Line 4, UNKNOWN: Path does not exist.\n    x/y\n"
            "Line 5, UNKNOWN: Trying to create directory on top of file.\n    ../A/tune.sid\n"
            "Line 6, UNKNOWN: Invalid argument.\n    \n"
            "Line 7, UNKNOWN: Path does not exist.\n    \n"
            "Line 8, UNKNOWN: Could not create directory.\n    ../..\n");
}

TEST_F(FileOpsTest, TypePredicates) {
  writeFile(root_ + "/f", "x");
  EXPECT_TRUE(isRegularFile((root_ + "/f").c_str()));
  EXPECT_FALSE(isRegularFile(root_.c_str()));
  EXPECT_TRUE(isDirectory(root_.c_str()));
  EXPECT_FALSE(isDirectory((root_ + "/f").c_str()));
  EXPECT_FALSE(isDirectory(nullptr));
}

}  // namespace
}  // namespace zoma

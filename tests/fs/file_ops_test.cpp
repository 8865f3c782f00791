/*
 * Checks copying a file, making a directory and telling file types on the real file system, inside
 * a temporary directory. The copy and mkdir wrappers pass each outcome to note(), which adds a
 * line to failures_ when there was a problem. A test makes its calls and compares that text with
 * lines built by failure(), so kinds, paths and order are checked together. Tests of failing
 * copies also list the directory, to show that no temporary file was left there.
 */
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

#include "fs/disk.h"
#include "fs/path/path_text.h"
#include "testing/temp_dir.h"

namespace zoma {
namespace {

using testing::exists;
using testing::readFile;
using testing::writeFile;

// Failures are collected as "<problem> <path>" lines; the working directory is
// the collection's update/.
class FileOpsTest : public ::testing::Test {
 protected:
  // update/ has to exist before it can become the working directory, so work_ is an optional that
  // is filled in the body, not in the initializer list.
  FileOpsTest() : root_(dir_ / "main") {
    testing::makeDirs(root_ + "/update");
    work_.emplace(root_ + "/update");
  }

  // Returns whether the call succeeded, so a wrapper can hand the result straight to an EXPECT.
  // The path is recorded just for failures.
  bool note(FileProblem problem, const PathText& concerned) {
    if (problem == FileProblem::kNone) return true;
    failures_ += std::to_string(static_cast<int>(problem)) + " " + concerned.text() + "\n";
    return false;
  }

  bool copy(const std::string& from, const std::string& to) {
    PathText concerned;
    return note(copyFile(systemDisk(), buffer_, from.c_str(), to.c_str(), false, concerned), concerned);
  }

  bool mkdir(const char* path) {
    PathText concerned;
    return note(makeDirectory(systemDisk(), path, concerned), concerned);
  }

  // Must build lines exactly as note() does, since the tests compare the two as text.
  static std::string failure(FileProblem problem, const std::string& path) {
    return std::to_string(static_cast<int>(problem)) + " " + path + "\n";
  }

  // Names in dir other than the expected ones (temporary files left behind).
  std::string strayEntries(const std::string& dir, const std::string& expected) {
    // The expected names come as "|a|b|", with a bar on both sides. Searching with both bars keeps
    // a leftover named "bi" from passing as part of "|big|".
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

  // root_ is built from dir_ and so must follow it. Members are destroyed in reverse order, so
  // work_ goes before dir_.
  testing::TempDir dir_;
  std::string root_;
  std::optional<testing::ScopedWorkDir> work_;
  char buffer_[kCopyBufferSize];
  std::string failures_;
};

TEST_F(FileOpsTest, CopiesWholeFilesOfEverySize) {
  // The sizes lie around the edges of the buffer: nothing, one byte, exactly one buffer, one byte
  // more, and five buffers with a rest of 17 bytes.
  for (size_t size : {size_t{0}, size_t{1}, kCopyBufferSize, kCopyBufferSize + 1, 5 * kCopyBufferSize + 17}) {
    SCOPED_TRACE(size);
    std::string bytes;
    // As 31 is odd, the pattern runs through all 256 byte values before it repeats. Zero bytes are
    // among them, so the content can't be handled as C text.
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(i * 31 + 7);
    std::string from = root_ + "/src" + std::to_string(size), to = root_ + "/dst" + std::to_string(size);
    writeFile(from, bytes);
    ASSERT_TRUE(copy(from, to));
    EXPECT_EQ(readFile(to), bytes);
    EXPECT_EQ(readFile(from), bytes);
  }
  EXPECT_EQ(failures_, "");
}

TEST_F(FileOpsTest, RefusesWhatItMustNotCopyOrOverwrite) {
  writeFile(root_ + "/a", "a");
  writeFile(root_ + "/b", "b");
  testing::makeDirs(root_ + "/dir");
  // A link whose target does not exist. Opening it for writing in the plain way would follow it
  // and create "nowhere", which is checked to be absent below.
  ASSERT_EQ(::symlink("nowhere", (root_ + "/dangling").c_str()), 0);
  EXPECT_FALSE(copy(root_ + "/dir", root_ + "/x"));
  EXPECT_FALSE(copy(root_ + "/missing", root_ + "/x"));
  EXPECT_FALSE(copy(root_ + "/a", root_ + "/b"));
  EXPECT_FALSE(copy(root_ + "/a", root_ + "/dir"));
  EXPECT_FALSE(copy(root_ + "/a", root_ + "/dangling"));
  EXPECT_FALSE(copy(root_ + "/a", root_ + "/no/such/x"));
  // An ordinary file in the way is reported as existing, while a directory or a dangling link
  // counts as a destination that can't be opened.
  EXPECT_EQ(failures_, failure(FileProblem::kSourceUnopenable, root_ + "/dir") +
                           failure(FileProblem::kSourceUnopenable, root_ + "/missing") +
                           failure(FileProblem::kDestinationExists, root_ + "/b") +
                           failure(FileProblem::kDestinationUnopenable, root_ + "/dir") +
                           failure(FileProblem::kDestinationUnopenable, root_ + "/dangling") +
                           failure(FileProblem::kDestinationUnopenable, root_ + "/no/such/x"));
  EXPECT_EQ(readFile(root_ + "/b"), "b");
  EXPECT_FALSE(exists(root_ + "/nowhere"));
  EXPECT_EQ(strayEntries(root_, "|a|b|dir|dangling|update|"), "");
}

TEST_F(FileOpsTest, CopyCutShortLeavesNoFileBehind) {
  std::string bytes(100000, 'x');
  writeFile(root_ + "/big", bytes);
  // The limit is set in a child process because it holds for the whole process, and a lowered hard
  // limit can't be raised again without privilege. The tests that follow must not run under it.
  pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The copy needs 100000 bytes and may write 50000, so it breaks off part way. With SIGXFSZ
    // ignored, the write returns an error instead of killing the child.
    rlimit limit = {50000, 50000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bool copied = copy(root_ + "/big", root_ + "/copy");
    // The child's failures_ is its own copy and the parent can't see it, so the verdict travels in
    // the exit code.
    bool recorded = failures_ == failure(FileProblem::kCopyFailed, root_ + "/copy");
    ::_exit(!copied && recorded ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal has no exit code, so WIFEXITED is asked first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(exists(root_ + "/copy"));
  EXPECT_EQ(strayEntries(root_, "|big|update|"), "");
}

TEST_F(FileOpsTest, MakeDirectoryCreatesTheLastComponentOnly) {
  testing::makeDirs(root_ + "/A/B");
  writeFile(root_ + "/A/tune.sid", "t");
  EXPECT_TRUE(mkdir("new"));
  // Backslashes separate components and case is ignored: "a\b\new" lands in A/B/new. In the same
  // way "A/b" is the existing A/B, and a directory that exists already counts as success.
  EXPECT_TRUE(mkdir("a\\b\\new"));
  EXPECT_TRUE(mkdir("A/b"));
  // The parent x/y is missing and is not created on the way; the check below that x does not exist
  // confirms it.
  EXPECT_FALSE(mkdir("x/y/new"));
  EXPECT_FALSE(mkdir("a/TUNE.SID"));
  EXPECT_FALSE(mkdir(""));
  EXPECT_FALSE(mkdir("\\/"));
  // Paths are taken from the collection's root, one level above the working directory, so ".." is
  // reported as "../..".
  EXPECT_FALSE(mkdir(".."));
  // 2030 + 1 + 10 = 2041 characters. The failure names the parent, the 2030 n's, and not the whole
  // path.
  EXPECT_FALSE(mkdir((std::string(2030, 'n') + "/" + std::string(10, 'm')).c_str()));
  EXPECT_TRUE(isDirectory(systemDisk(), (root_ + "/new").c_str()));
  EXPECT_TRUE(isDirectory(systemDisk(), (root_ + "/A/B/new").c_str()));
  EXPECT_FALSE(exists(root_ + "/x"));
  // A path the script gave is never reported as an empty text.
  EXPECT_EQ(failures_, failure(FileProblem::kParentMissing, "x/y") +
                           failure(FileProblem::kOnTopOfFile, "../A/tune.sid") +
                           failure(FileProblem::kInvalidPath, "") + failure(FileProblem::kParentMissing, "\\/") +
                           failure(FileProblem::kCannotCreateDirectory, "../..") +
                           failure(FileProblem::kParentMissing, std::string(2030, 'n')));
}

TEST_F(FileOpsTest, TypePredicates) {
  writeFile(root_ + "/f", "x");
  Disk& disk = systemDisk();
  EXPECT_TRUE(isRegularFile(disk, (root_ + "/f").c_str()));
  EXPECT_FALSE(isRegularFile(disk, root_.c_str()));
  EXPECT_TRUE(isDirectory(disk, root_.c_str()));
  EXPECT_FALSE(isDirectory(disk, (root_ + "/f").c_str()));
  // A null path is answered with false, so callers may pass one on.
  EXPECT_FALSE(isDirectory(disk, nullptr));
}

}  // namespace
}  // namespace zoma

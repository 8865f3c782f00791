#include "script/file_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "fs/file_ops.h"
#include "script/command_loop.h"
#include "script/error_log.h"
#include "script/script_run.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;
using testing::MemDiskTraits;

constexpr MemDiskTraits kCaseFolding = {false, false, false, true};

// Runs a script in-process on a disk of the test's choosing and returns the
// error records.
std::string runOn(MemDisk& disk, const std::string& script) {
  disk.addFile("/main/update/Update01.zom", script);
  TextFile reader(disk, "Update01.zom");
  FsError error;
  std::unique_ptr<OutputFile> errorFile = disk.createFile("Errors01.zom", 0664, false, error);
  ErrorLog errors(errorFile.get(), 52);
  char buffer[kCopyBufferSize];
  ScriptRun run(disk, reader, errors, buffer, 52);
  ::testing::internal::CaptureStdout();  // the progress counter
  runScript(run, 20);
  ::testing::internal::GetCapturedStdout();
  errorFile->finish();
  return disk.contents("/main/update/Errors01.zom");
}

// The tree once the update directory's own files are gone.
std::string collection(MemDisk& disk) {
  disk.removeFile("Errors01.zom");
  disk.removeFile("Update01.zom");
  return disk.tree();
}

TEST(FileCommandsCaseFoldingTest, MoveToAnotherCaseOfTheSameNameKeepsTheFile) {
  MemDisk disk(kCaseFolding);
  disk.addFile("/main/A/a.sid", "tune");
  EXPECT_EQ(runOn(disk, "MOVE\nA/a.sid\nA/A.SID\n"),
            "Line 2, MOVE: Destination file already exists.\n    ../A/A.SID\n");
  EXPECT_EQ(collection(disk), "/main/\n/main/A/\n/main/A/a.sid=tune\n/main/update/\n");
}

TEST(FileCommandsCaseFoldingTest, ReplaceOfAFileByItselfKeepsIt) {
  MemDisk disk(kCaseFolding);
  disk.addFile("/main/A/a.sid", "tune");
  EXPECT_EQ(runOn(disk, "REPLACE\nA/a.sid\nA/A.SID\n"),
            "Line 2, REPLACE: Destination file already exists.\n    ../A/A.SID\n");
  EXPECT_EQ(collection(disk), "/main/\n/main/A/\n/main/A/a.sid=tune\n/main/update/\n");
}

TEST(FileCommandsCaseFoldingTest, ReplaceOfAFileNamedInAnotherCaseReplacesIt) {
  for (bool folding : {false, true}) {
    SCOPED_TRACE(folding);
    MemDisk disk(folding ? kCaseFolding : MemDiskTraits{});
    disk.addFile("/main/A/B.SID", "old");
    disk.addFile("/main/new/b.sid", "new");
    EXPECT_EQ(runOn(disk, "REPLACE\nnew/b.sid\nA/\n"), "");
    // The file takes the name the script gives, and only the new contents remain.
    EXPECT_EQ(collection(disk), "/main/\n/main/A/\n/main/A/b.sid=new\n/main/new/\n/main/update/\n");
  }
}

TEST(FileCommandsCaseFoldingTest, MkdirOfAnExistingDirectoryInAnotherCaseIsAccepted) {
  MemDisk disk(kCaseFolding);
  disk.addFile("/main/Dir/t.sid", "t");
  disk.addFile("/main/file", "f");
  EXPECT_EQ(runOn(disk, "MKDIR\nDIR\nFILE\nFile/x\n"),
            "Line 3, MKDIR: Trying to create directory on top of file.\n    ../file\n"
            "Line 4, MKDIR: Could not create directory.\n    ../file/x\n");
  EXPECT_EQ(collection(disk), "/main/\n/main/Dir/\n/main/Dir/t.sid=t\n/main/file=f\n/main/update/\n");
}

TEST(FileCommandsFaultTest, FailedCopyKeepsTheSourceAndRecordsTheDestination) {
  struct Case {
    const char* call;
    FsError error;
    const char* record;
  } cases[] = {
      {"write", FsError::kNoSpace, "Line 2, MOVE: Stream error during file copy.\n    ../A/t.sid\n"},
      {"createFile", FsError::kIo, "Line 2, MOVE: Could not open destination file.\n    ../A/t.sid\n"},
      {"renameNoReplace", FsError::kIo, "Line 2, MOVE: Could not open destination file.\n    ../A/t.sid\n"},
      {"removeFile", FsError::kDenied, "Line 2, MOVE: Could not remove source file.\n    ../new/t.sid\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    MemDisk disk;
    disk.addDirectory("/main/A");
    disk.addFile("/main/new/t.sid", "tune");
    // The error file is created first; its writes come after the copy's.
    disk.failCall(c.call, std::string(c.call) == "createFile" ? 2 : 1, c.error);
    EXPECT_EQ(runOn(disk, "MOVE\nnew/t.sid\nA/\n"), c.record);
    EXPECT_EQ(disk.contents("/main/new/t.sid"), "tune");
  }
}

}  // namespace
}  // namespace zoma

#include "script/file_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fs/file_ops.h"
#include "fs/forwarding_disk.h"
#include "script/command_loop.h"
#include "script/error_log.h"
#include "script/script_run.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;
using testing::MemDiskTraits;

constexpr MemDiskTraits kCaseFolding = {false, false, false, true};

// Runs a script in-process on a disk of the test's choosing (through another
// disk over it, when given) and returns the error records.
std::string runOn(MemDisk& disk, const std::string& script, Disk* through = nullptr) {
  disk.addFile("/main/update/Update01.zom", script);
  TextFile reader(disk, "Update01.zom");
  FsStatus error;
  std::unique_ptr<OutputFile> errorFile = disk.createFile("Errors01.zom", 0664, false, error);
  ErrorLog errors(errorFile.get(), 52);
  char buffer[kCopyBufferSize];
  ScriptRun run(through != nullptr ? *through : disk, reader, errors, buffer, 52);
  ::testing::internal::CaptureStdout();  // the progress counter
  runScript(run, 20);
  ::testing::internal::GetCapturedStdout();
  errorFile->finish();
  return disk.contents("/main/update/Errors01.zom");
}

// The tree once the update directory's own files are gone.
std::string collection(MemDisk& disk) {
  (void)disk.removeFile("Errors01.zom");
  (void)disk.removeFile("Update01.zom");
  return disk.tree();
}

// Where names fold case, another spelling of the source is the source: MOVE
// and REPLACE both refuse, and the file stays.
TEST(FileCommandsCaseFoldingTest, MoveOrReplaceOntoAnotherCaseOfTheSourceKeepsTheFile) {
  for (const char* keyword : {"MOVE", "REPLACE"}) {
    SCOPED_TRACE(keyword);
    MemDisk disk(kCaseFolding);
    disk.addFile("/main/A/a.sid", "tune");
    EXPECT_EQ(runOn(disk, std::string(keyword) + "\nA/a.sid\nA/A.SID\n"),
              "Line 2, " + std::string(keyword) + ": Destination file already exists.\n    ../A/A.SID\n");
    EXPECT_EQ(collection(disk), "/main/\n/main/A/\n/main/A/a.sid=tune\n/main/update/\n");
  }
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

// Answers a status query of a spelling that once found an entry as it did then,
// until a change is made through that very spelling: what the kernel does for
// a FUSE driver of FAT or exFAT within the driver's entry timeout, so an entry
// removed through another spelling is still found. Notes every directory whose
// listing is read.
class StaleSpellingDisk : public ForwardingDisk {
 public:
  explicit StaleSpellingDisk(Disk& inner) : ForwardingDisk(inner) {}

  EntryStatus status(const char* path, bool followLinks) override {
    auto kept = found_.find(path);
    if (kept != found_.end()) return kept->second;
    EntryStatus status = inner().status(path, followLinks);
    if (status.kind != EntryKind::kMissing) found_[path] = status;
    return status;
  }
  bool listDirectory(const char* path, EntryVisitor& visitor) override {
    listed.emplace_back(path);
    return inner().listDirectory(path, visitor);
  }
  bool findEntry(const char* directory, const char* name, PathText& found) override {
    listed.emplace_back(directory);
    return inner().findEntry(directory, name, found);
  }
  FsStatus removeFile(const char* path) override {
    found_.erase(path);
    return inner().removeFile(path);
  }
  FsStatus rename(const char* from, const char* to) override {
    found_.erase(from);
    found_.erase(to);
    return inner().rename(from, to);
  }

  std::vector<std::string> listed;

 private:
  std::map<std::string, EntryStatus> found_;
};

TEST(FileCommandsCaseFoldingTest, NameFreedInAnotherCaseIsFoundFreeByTheListing) {
  MemDisk disk(kCaseFolding);
  StaleSpellingDisk stale(disk);
  disk.addFile("/main/A/X.SID", "deleted");
  disk.addFile("/main/B/x.sid", "moved");
  EXPECT_EQ(runOn(disk, "MOVE\nb/x.sid\na/\nDELETE\na/X.SID\nMOVE\nb/x.sid\na/\n", &stale),
            "Line 2, MOVE: Destination file already exists.\n    ../A/x.sid\n");
  EXPECT_EQ(collection(disk), "/main/\n/main/A/\n/main/A/x.sid=moved\n/main/B/\n/main/update/\n");
}

TEST(FileCommandsCaseFoldingTest, FreeNameCostsNoListingOfTheDestination) {
  MemDisk disk(kCaseFolding);
  StaleSpellingDisk stale(disk);
  disk.addDirectory("/main/A");
  disk.addFile("/main/B/x.sid", "moved");
  EXPECT_EQ(runOn(disk, "MOVE\nb/x.sid\na/\n", &stale), "");
  EXPECT_EQ(collection(disk), "/main/\n/main/A/\n/main/A/x.sid=moved\n/main/B/\n/main/update/\n");
  // The lookups of the source and of the destination directory list ".." and
  // "../B"; nothing lists "../A" to find out that x.sid is free there.
  EXPECT_EQ(stale.listed, (std::vector<std::string>{"..", "../B", ".."}));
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

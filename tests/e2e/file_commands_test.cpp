// DELETE, MKDIR, MOVE and REPLACE on a real tree, with their records.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "testing/collection.h"
#include "testing/expected_text.h"

namespace zoma::testing {
namespace {

class FileCommandsTest : public ::testing::Test {
 protected:
  // Runs script as update 1 and returns the error file (empty after a clean run,
  // when the tool removes it).
  std::string run(const std::string& script) {
    collection_.script(1, script);
    ToolResult result = collection_.run();
    EXPECT_EQ(result.status, result.err.empty() ? 0 : 255);
    return collection_.read("update/Errors01.zom");
  }

  Collection collection_;
};

TEST_F(FileCommandsTest, DeleteRemovesFilesAndEmptyDirectoriesInAnyCase) {
  collection_.write("MUSICIANS/A/Tune.sid", "t");
  collection_.mkdir("MUSICIANS/Empty");
  collection_.write("MUSICIANS/Full/f.sid", "f");
  EXPECT_EQ(run("DELETE\nmusicians/a/TUNE.SID\nmusicians\\empty\nmusicians/full\nno/such\n"),
            record(4, "DELETE: Could not delete directory.", "../MUSICIANS/Full") +
                record(5, "DELETE: File or directory not found.", "no/such"));
  EXPECT_FALSE(collection_.has("MUSICIANS/A/Tune.sid"));
  EXPECT_FALSE(collection_.has("MUSICIANS/Empty"));
  EXPECT_EQ(collection_.read("MUSICIANS/Full/f.sid"), "f");
}

TEST_F(FileCommandsTest, MkdirCreatesOneDirectoryBelowExistingOnes) {
  collection_.mkdir("A/B");
  collection_.write("A/tune.sid", "t");
  EXPECT_EQ(run("MKDIR\nnew\na\\b\\New\nA/B\nx/y/new\na/TUNE.SID\n///\n"),
            record(5, "MKDIR: Path does not exist.", "x/y") +
                record(6, "MKDIR: Trying to create directory on top of file.", "../A/tune.sid") +
                record(7, "MKDIR: Path does not exist.", "///"));
  EXPECT_TRUE(collection_.has("new"));
  EXPECT_TRUE(collection_.has("A/B/New"));
  EXPECT_FALSE(collection_.has("x"));
}

// A name that the file system refuses is recorded with the path the tool
// built; a line too long for any path (the reader's whole window of 2048
// bytes, followed by an empty line) with the script's text.
TEST(FileCommandsLongNameTest, RecordsCarryTheTextThatWasTooLong) {
  const std::string name(300, 'n'), line(2048, 'l'), directoryLine = std::string(2047, 'd') + "/";
  const struct {
    const char* name;
    std::string script;
    std::string errors;
  } cases[] = {
      {"NameLongerThanTheFileSystemAllows", "MKDIR\n" + name + "\na/" + name + "\n",
       record(2, "MKDIR: Could not create directory.", "../" + name) +
           record(3, "MKDIR: Could not create directory.", "../A/" + name)},
      {"MkdirLineTooLongForAPath", "MKDIR\n" + line + "\n", record(2, "MKDIR: Invalid argument.", line)},
      {"DestinationDirectoryTooLongForAPath", "MOVE\na/x.sid\n" + directoryLine + "\n",
       record(3, "MOVE: Invalid argument.", directoryLine) +
           record(3, "MOVE: Creation of directory failed.", directoryLine)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Collection collection;
    collection.write("A/x.sid", "x");
    collection.script(1, c.script);
    std::map<std::string, std::string> before = collection.tree();
    EXPECT_EQ(collection.run().status, 255);
    EXPECT_EQ(collection.read("update/Errors01.zom"), c.errors);
    std::map<std::string, std::string> after = collection.tree();
    after.erase("update/Errors01.zom");
    EXPECT_EQ(after, before);
  }
}

TEST_F(FileCommandsTest, MoveFileIntoDirectoryOrUnderANewName) {
  collection_.write("A/x.sid", "x");
  collection_.write("A/y.sid", "y");
  collection_.write("A/z.sid", "z");
  collection_.mkdir("B");
  collection_.mkdir("C");
  EXPECT_EQ(run("MOVE\na/x.sid\nb/\na/Y.SID\nb\\new.sid\na/z.sid\nc/made/\n"), "");
  EXPECT_EQ(collection_.read("B/x.sid"), "x");
  // The new name keeps the letter case written in the script.
  EXPECT_EQ(collection_.read("B/new.sid"), "y");
  EXPECT_EQ(collection_.read("C/made/z.sid"), "z");
  EXPECT_FALSE(collection_.has("A/x.sid"));
  EXPECT_FALSE(collection_.has("A/y.sid"));
}

// A file already where MOVE or REPLACE puts one, under the target's exact
// name or in other letter case: MOVE never overwrites a file of the exact
// name and leaves one of another case beside the new; REPLACE takes the place
// of either, and only the new file remains.
TEST(FileCommandsOntoAFileTest, MoveNeverOverwritesAndReplaceDoes) {
  const struct {
    const char* name;
    const char* script;
    const char* existing;  // the name of the file already in B
    const char* errors;
    const char* leftInB;  // "name=contents" of every file in B afterwards
    bool sourceStays;
  } cases[] = {
      {"MOVE onto the exact name", "MOVE\na/x.sid\nb/x.sid\n", "x.sid",
       "Line 2, MOVE: Destination file already exists.\n    ../B/x.sid\n", "x.sid=old", true},
      {"REPLACE onto the exact name", "REPLACE\na/x.sid\nb\n", "x.sid", "", "x.sid=new", false},
      {"MOVE beside another case", "MOVE\na/x.sid\nb/x.sid\n", "X.SID", "", "X.SID=old x.sid=new", false},
      {"REPLACE of another case", "REPLACE\na/x.sid\nb/x.sid\n", "X.SID", "", "x.sid=new", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Collection c;
    c.write("A/x.sid", "new");
    c.write(std::string("B/") + k.existing, "old");
    c.script(1, k.script);
    ToolResult result = c.run();
    EXPECT_EQ(result.status, *k.errors == '\0' ? 0 : 255);
    EXPECT_EQ(c.read("update/Errors01.zom"), k.errors);
    std::string inB;
    for (const char* name : {"X.SID", "x.sid"}) {
      if (c.has(std::string("B/") + name)) inB += std::string(inB.empty() ? "" : " ") + name + "=" + c.read(std::string("B/") + name);
    }
    EXPECT_EQ(inB, k.leftInB);
    EXPECT_EQ(c.has("A/x.sid"), k.sourceStays);
  }
}

TEST_F(FileCommandsTest, ReplaceOntoItselfKeepsTheSource) {
  collection_.write("A/x.sid", "only copy");
  EXPECT_EQ(run("REPLACE\na/x.sid\nA/X.SID\n"), "");
  // On a case-sensitive file system the file is renamed, never lost.
  EXPECT_EQ(collection_.read("A/X.SID"), "only copy");

  collection_.remove("update/Errors01.zom");
  EXPECT_EQ(run("REPLACE\na/X.SID\na/X.SID\n"),
            record(2, "REPLACE: Destination file already exists.", "../A/X.SID"));
  EXPECT_EQ(collection_.read("A/X.SID"), "only copy");
}

TEST_F(FileCommandsTest, MoveDirectoryMovesItsFilesOnly) {
  collection_.write("A/one.sid", "1");
  collection_.write("A/Two.sid", "2");
  collection_.write("A/sub/three.sid", "3");
  collection_.write("B/TWO.SID", "old two");
  EXPECT_EQ(run("REPLACE\na\nb\n"), "");
  EXPECT_EQ(collection_.read("B/one.sid"), "1");
  EXPECT_EQ(collection_.read("B/Two.sid"), "2");
  EXPECT_FALSE(collection_.has("B/TWO.SID"));
  EXPECT_EQ(collection_.read("A/sub/three.sid"), "3");
  EXPECT_FALSE(collection_.has("A/one.sid"));
  EXPECT_TRUE(collection_.has("A"));
}

TEST_F(FileCommandsTest, MoveFailuresAreRecorded) {
  collection_.write("A/x.sid", "x");
  collection_.mkdir("Dir");
  std::string errors = run(
      "MOVE\n"
      "missing.sid\nanywhere/\n"   // 2: source missing, destination still read
      "dir\nnowhere\n"             // 4: directory onto a missing destination
      "a/x.sid\nno/such/x.sid\n"   // 6: destination parent missing
      "a/x.sid\nnone\n"            // 8: one component that does not exist
      "a/x.sid\n   \n");           // 10: blank destination
  EXPECT_EQ(errors,
            record(2, "MOVE: (source error) No such path or permission denied.", "missing.sid") +
                record(5, "MOVE: Destination is not a directory.", "nowhere") +
                record(7, "MOVE: (destination error) No such path or permission denied.", "no/such") +
                record(9, "MOVE: (destination error) No such path or permission denied.", "none") +
                record(11, "MOVE: Premature end of update Script?", "   "));
  EXPECT_EQ(collection_.read("A/x.sid"), "x");
  EXPECT_FALSE(collection_.has("anywhere"));
}

TEST_F(FileCommandsTest, DirectoryThatCannotBeMadeForTheDestination) {
  collection_.write("A/x.sid", "x");
  EXPECT_EQ(run("MOVE\na/x.sid\nno/such/\n"),
            record(3, "MOVE: Path does not exist.", "no") +
                record(3, "MOVE: Creation of directory failed.", "no/such/"));
}

// Exit statuses of the child before the tool starts.
constexpr int kCannotDropPrivileges = 99;
constexpr int kCannotReachTool = 98;

// Runs the tool as uid and gid 65534 (nobody) without supplementary groups:
// a user without privileges who owns nothing here. What the run below reads
// and writes is opened to everyone, and the tool starts from a copy in the
// test's own temporary directory, so that a checkout below a private directory
// (a home of mode 0700) does not keep that user from starting it.
ToolRunOptions asUnprivilegedUser(const Collection& collection) {
  for (const char* dir : {"", "/update", "/B", "/DOCUMENTS"}) ::chmod((collection.root() + dir).c_str(), 0777);
  ::chmod(collection.path("update/Update01.zom").c_str(), 0666);
  ::chmod(collection.path("DOCUMENTS/zo_sids.txt").c_str(), 0666);
  ::chmod(collection.path("..").c_str(), 0755);
  ToolRunOptions options;
  options.binary = (std::filesystem::path(collection.root()).parent_path() / "zoma-update").string();
  std::error_code error;
  std::filesystem::copy_file(toolBinary(), options.binary, error);
  EXPECT_FALSE(error) << "cannot copy " << toolBinary() << ": " << error.message();
  ::chmod(options.binary.c_str(), 0755);
  options.inChild = [binary = options.binary] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(kCannotDropPrivileges);
    if (::access(binary.c_str(), X_OK) != 0) ::_exit(kCannotReachTool);
  };
  return options;
}

TEST_F(FileCommandsTest, SourceThatCannotBeRemovedIsRecorded) {
  collection_.write("Locked/x.sid", "x");
  collection_.mkdir("B");
  // A directory without write permission keeps its files, for a user without
  // privileges; run the tool as such a user when the tests run as root.
  ASSERT_EQ(::chmod(collection_.path("Locked").c_str(), 0555), 0);
  collection_.script(1, "MOVE\nlocked/x.sid\nb/\n");
  ToolRunOptions options;
  if (::geteuid() == 0) options = asUnprivilegedUser(collection_);
  ToolResult result = collection_.run("y\n", options);
  if (result.status == kCannotDropPrivileges)
    GTEST_SKIP() << "running as root, and cannot become uid 65534 to lose the privilege of writing anywhere";
  if (result.status == kCannotReachTool)
    GTEST_SKIP() << "uid 65534 cannot start " << options.binary << " (a directory above it that it may not traverse, "
                 << "or a noexec mount): set TMPDIR to a directory that every user can reach";
  EXPECT_EQ(collection_.read("update/Errors01.zom"),
            record(2, "MOVE: Could not remove source file.", "../Locked/x.sid"));
  EXPECT_EQ(collection_.read("B/x.sid"), "x");
  EXPECT_EQ(collection_.read("Locked/x.sid"), "x");
}

}  // namespace
}  // namespace zoma::testing

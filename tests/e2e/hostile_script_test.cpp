// Scripts written to hurt: huge lines, NUL bytes, binary garbage, paths longer
// than any buffer, looping links, dot components. The run completes, records
// what failed, and never touches anything outside the collection.
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/collection.h"
#include "testing/expected_text.h"
#include "testing/sid_image.h"

namespace zoma::testing {
namespace {

class HostileScriptTest : public ::testing::Test {
 protected:
  HostileScriptTest() {
    collection_.write("MUSICIANS/A/tune.sid", SidImage().bytes());
    writeFile(collection_.path("../outside.txt"), "outside");
    // A link from inside the collection back to its parent directory.
    ::symlink("..", collection_.path("MUSICIANS/A/up").c_str());
  }

  // Runs the script; the tool must end normally and leave the outside alone.
  ToolResult run(const std::string& script) {
    collection_.script(1, script);
    ToolResult result = collection_.run("y\n");
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.status == 0 || result.status == 255) << result.err;
    EXPECT_EQ(readFile(collection_.path("../outside.txt")), "outside");
    EXPECT_TRUE(collection_.has("MUSICIANS/A/tune.sid"));
    return result;
  }

  std::string errors() { return collection_.read("update/Errors01.zom"); }

  Collection collection_;
};

TEST_F(HostileScriptTest, LineOfMegabytesIsCutIntoWindowSizedLines) {
  std::string huge(3 * 1024 * 1024, 'x');
  ToolResult result = run("DELETE\n" + huge + "\n");
  // 3 MiB in 2048-byte pieces: 1536 lines, each a path that is not there.
  EXPECT_EQ(result.err, errorSummary(1536, "Errors01.zom"));
  EXPECT_EQ(errors().substr(0, 46), "Line 2, DELETE: File or directory not found.\n ");
}

TEST_F(HostileScriptTest, NulBytesAndBinaryGarbage) {
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 97 + 13) & 0xFF);
  ToolResult result = run(std::string("MKDIR\nab\0cd\n", 12) + garbage + "\nDELETE\n\0\0\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_TRUE(collection_.has("ab"));
  EXPECT_FALSE(collection_.has("cd"));
}

TEST_F(HostileScriptTest, PathsLongerThanAnyBufferAreNotFound) {
  // Every component exists (through the link), but the resolved path would need
  // 2048 bytes: it is not found rather than cut into another path.
  std::string loop = "musicians/";
  for (int i = 0; i < 403; ++i) loop += "a/up/";
  std::string tooLong = loop + "a/up/a/up/a/tune.sid";
  ASSERT_EQ(tooLong.size(), 2045u);
  std::string longName = "musicians/" + std::string(2030, 'd');
  run("TITLE\n" + tooLong + "\nnot saved\nMKDIR\n" + longName + "\n");
  EXPECT_EQ(errors(), record(2, "TITLE: File not found or permission denied.", tooLong) +
                          record(5, "MKDIR: Could not create directory.", "../MUSICIANS/" + std::string(2030, 'd')));
}

TEST_F(HostileScriptTest, DotComponentsNeverLeaveTheCollection) {
  run("DELETE\n../outside.txt\nmusicians/../../outside.txt\n..\n.\n"
      "MOVE\nmusicians/a/tune.sid\n../\nmusicians/a/tune.sid\nmusicians/a/..\n"
      "MKDIR\n../escape\n");
  EXPECT_EQ(errors(),
            record(2, "DELETE: File or directory not found.", "../outside.txt") +
                record(3, "DELETE: File or directory not found.", "musicians/../../outside.txt") +
                record(4, "DELETE: File or directory not found.", "..") +
                record(5, "DELETE: File or directory not found.", ".") +
                record(8, "MOVE: Could not create directory.", "../..") +
                record(8, "MOVE: Creation of directory failed.", "../") +
                record(9, "MOVE: Could not open destination file.", "../MUSICIANS/A/..") +
                record(12, "MKDIR: Path does not exist.", ".."));
  EXPECT_FALSE(exists(collection_.path("../escape")));
}

TEST_F(HostileScriptTest, LoopingLinksStayInside) {
  run("TITLE\nmusicians/a/up/a/up/a/up/a/tune.sid\nThrough the loop\n"
      "DELETE\nmusicians/a/up\n");
  EXPECT_EQ(decodeSidFile(collection_.read("MUSICIANS/A/tune.sid")).name, "Through the loop");
  EXPECT_EQ(errors(), record(5, "DELETE: Could not delete directory.", "../MUSICIANS/A/up"));
}

}  // namespace
}  // namespace zoma::testing

// A realistic update mixing file commands and tune edits, written with CR LF line
// ends, both separators and varied letter case. The resulting tree, error file
// and terminal output are compared with the expected files in data/mixed_update.
// Run with ZOMA_WRITE_EXPECTED=1 to rewrite those files after a deliberate change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "testing/collection.h"
#include "testing/mixed_collection.h"
#include "testing/sid_image.h"

namespace zoma::testing {
namespace {

const std::string kData = std::string(ZOMA_SOURCE_DIR) + "/tests/e2e/data/mixed_update/";

// One line per entry: directories end in "/", tunes show their header fields as
// the tool stored them, other files their text.
std::string describe(const Collection& c) {
  std::ostringstream out;
  for (const auto& [path, bytes] : c.tree()) {
    out << path;
    SidFileFields f = decodeSidFile(bytes);
    if (f.complete && f.magic.ends_with("SID")) {
      out << ": " << f.magic << " v" << f.version << " \"" << f.name << "\" \"" << f.author << "\" \""
          << f.released << "\" songs " << f.songs << "/" << f.startSong << " speed " << f.speed
          << " flags " << f.flags << " pages " << int(f.startPage) << "+" << int(f.pageLength)
          << " load " << f.dataLoadAddress << " data " << f.data.size();
    } else if (!path.ends_with("/")) {
      out << ": " << bytes.size() << " bytes";
    }
    out << "\n";
  }
  return out.str();
}

void compareWithExpected(const std::string& name, const std::string& actual) {
  if (std::getenv("ZOMA_WRITE_EXPECTED") != nullptr) writeFile(kData + name, actual);
  EXPECT_EQ(actual, readFile(kData + name)) << name;
}

TEST(MixedUpdateTest, TreeErrorsAndOutputAreAsExpected) {
  Collection collection("5.2");
  buildMixedCollection(collection);
  ToolResult result = collection.run("y\n");
  EXPECT_EQ(result.status, 255);
  compareWithExpected("expected_tree.txt", describe(collection));
  compareWithExpected("expected_Errors05.zom", collection.read("update/Errors05.zom"));
  compareWithExpected("expected_stdout.txt", result.out);
  compareWithExpected("expected_stderr.txt", result.err);
}

}  // namespace
}  // namespace zoma::testing

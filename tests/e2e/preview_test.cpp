// zoma-update --dry-run: the dialogue of a real run, then every record, the
// changes and the exit status of the update it previews, with nothing on disk
// created, changed or removed. Every preview here is checked against the real
// run of the same update on a second, identical collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "testing/collection.h"
#include "testing/mixed_collection.h"
#include "testing/expected_text.h"
#include "testing/pp20_encoder.h"
#include "testing/sid_image.h"

namespace zoma::testing {
namespace {

const std::string kNotice =
    "Preview (--dry-run): the update runs in memory only; nothing on disk is\n"
    "created, changed or removed.\n\n";

// What a preview's standard output shows after the progress counter.
struct Report {
  std::string records;  // as the error file would hold them
  std::string changes;  // the counts, "dirs moved replaced deleted edited records"
  int wouldEndWith = -1;
};

Report readReport(const std::string& out) {
  Report report;
  std::size_t at = out.find("Preview: the update would write ");
  if (at == std::string::npos) return report;
  std::size_t start = out.find('\n', at) + 1;
  if (out.compare(at, 43, "Preview: the update would write no records.") != 0)
    report.records = out.substr(start, out.find("\n\n", start) + 1 - start);
  std::size_t counts = out.find("It would make these changes:\n", at);
  if (counts != std::string::npos) {
    std::istringstream rows(out.substr(counts, out.find("\n\n", counts) - counts));
    std::string row;
    std::getline(rows, row);
    while (std::getline(rows, row))
      report.changes += (report.changes.empty() ? "" : " ") + row.substr(row.find_last_of(' ') + 1);
  }
  std::size_t status = out.find("The update would end with exit status ", at);
  if (status != std::string::npos) report.wouldEndWith = std::atoi(out.c_str() + status + 38);
  return report;
}

ToolRunOptions dryRun() {
  ToolRunOptions options;
  options.arguments = {"--dry-run"};
  return options;
}

// Previews the update on one collection and runs it on another, both built by
// build; the preview must show the real run's records and exit status and
// leave its collection exactly as it was.
Report previewAgainstRealRun(const std::function<void(const Collection&)>& build, const std::string& errorsName,
                             const std::string& input = "y\n") {
  Collection previewed, updated;
  build(previewed);
  build(updated);
  auto before = everything(previewed);
  ToolResult preview = previewed.run(input, dryRun());
  ToolResult real = updated.run(input);
  EXPECT_EQ(preview.status, 0) << preview.err;
  EXPECT_EQ(everything(previewed), before);
  Report report = readReport(preview.out);
  EXPECT_EQ(report.records, updated.read("update/" + errorsName));
  EXPECT_EQ(report.wouldEndWith, real.status);
  return report;
}

TEST(PreviewTest, MixedUpdateShowsTheRecordsOfTheRealRunAndChangesNothing) {
  Report report = previewAgainstRealRun(buildMixedCollection, "Errors05.zom");
  const std::string data = std::string(ZOMA_SOURCE_DIR) + "/tests/e2e/data/mixed_update/";
  EXPECT_EQ(report.records, readFile(data + "expected_Errors05.zom"));
  EXPECT_EQ(report.wouldEndWith, 255);
}

// A name longer than a file system takes is refused in the preview as on disk.
TEST(PreviewTest, NameTooLongForTheFileSystemIsRecordedAsInTheRealRun) {
  const std::string name(300, 'n');
  Report report = previewAgainstRealRun(
      [&](const Collection& c) {
        c.mkdir("MUSICIANS");
        c.script(1, "MKDIR\nmusicians/" + name + "\n");
      },
      "Errors01.zom");
  EXPECT_EQ(report.records, record(2, "MKDIR: Could not create directory.", "../MUSICIANS/" + name));
}

TEST(PreviewTest, DialogueIsTheRealRunsAndTheReportFollowsTheProgress) {
  Collection collection;
  buildMixedCollection(collection);
  ToolResult result = collection.run("y\n", dryRun());
  const std::string data = std::string(ZOMA_SOURCE_DIR) + "/tests/e2e/data/mixed_update/";
  std::string shown = result.out;
  ASSERT_EQ(shown.find(kNotice), instructions().find("For this tool"));
  shown.erase(shown.find(kNotice), kNotice.size());
  std::string real = readFile(data + "expected_stdout.txt");
  EXPECT_EQ(shown.substr(0, real.size()), real);
  EXPECT_EQ(shown.substr(real.size()),
            "Preview: the update would write 7 records to ``Errors05.zom'':\n" +
                readFile(data + "expected_Errors05.zom") +
                "\n"
                "It would make these changes:\n"
                "  directories created                  3\n"
                "  files moved                          3\n"
                "  files replaced                       1\n"
                "  files and directories deleted        2\n"
                "  tunes edited                         8\n"
                "  records                              7\n"
                "\n"
                "The update would end with exit status 255: 7 errors encountered.\n"
                "Nothing was changed (--dry-run).\n");
  EXPECT_EQ(result.err, "");
}

// Later items see what earlier ones did; the counts follow every change.
TEST(PreviewTest, LaterItemsSeeEarlierOnes) {
  struct Case {
    const char* what;
    std::function<void(const Collection&)> build;
    std::string records;
    std::string changes;  // dirs moved replaced deleted edited records
    const char* errorsName = "Errors01.zom";
  } cases[] = {
      {"a directory made, then a file moved into it",
       [](const Collection& c) {
         c.write("update/new.sid", oldTune("New", 1).bytes());
         c.script(1, "MKDIR\nMUSICIANS\nmusicians/N\nMOVE\nupdate/new.sid\nmusicians/n/\n");
       },
       "", "2 1 0 0 0 0"},
      {"a tune moved, then edited where it went",
       [](const Collection& c) {
         c.write("update/new.sid", oldTune("New", 1).bytes());
         c.mkdir("MUSICIANS/N");
         c.script(1, "MOVE\nupdate/new.sid\nmusicians/n/Renamed.sid\nTITLE\nMUSICIANS/N/RENAMED.SID\nNew title\n"
                     "TITLE\nupdate/new.sid\nGone\n");
       },
       record(8, "TITLE: File not found or permission denied.", "update/new.sid"), "0 1 0 0 1 1"},
      {"a file deleted, then moved",
       [](const Collection& c) {
         c.write("MUSICIANS/A/x.sid", "x");
         c.mkdir("MUSICIANS/B");
         c.script(1, "DELETE\nmusicians/a/x.sid\nMOVE\nmusicians/a/X.SID\nmusicians/b/\n");
       },
       record(4, "MOVE: (source error) No such path or permission denied.", "musicians/a/X.SID"), "0 0 0 1 0 1"},
      {"a directory emptied, then deleted",
       [](const Collection& c) {
         c.write("MUSICIANS/A/x.sid", "x");
         c.write("MUSICIANS/A/y.sid", "y");
         c.script(1, "DELETE\nmusicians/a\nmusicians/a/x.sid\nmusicians/a/y.sid\nmusicians/a\n");
       },
       record(2, "DELETE: Could not delete directory.", "../MUSICIANS/A"), "0 0 0 3 0 1"},
      {"a directory moved file by file, then replaced into",
       [](const Collection& c) {
         c.write("MUSICIANS/A/one.sid", "1");
         c.write("MUSICIANS/A/two.sid", "2");
         c.write("MUSICIANS/A/three.sid", "3");
         c.write("MUSICIANS/A/sub/deep.sid", "d");
         c.mkdir("MUSICIANS/B");
         c.write("update/two.sid", "new two");
         c.script(1, "MOVE\nmusicians/a\nmusicians/b\nREPLACE\nupdate/two.sid\nmusicians/b\nMOVE\n"
                     "musicians/a/one.sid\nmusicians/b\n");
       },
       record(8, "MOVE: (source error) No such path or permission denied.", "musicians/a/one.sid"),
       "0 3 1 0 0 1"},
      {"a clean update is filed into DOCUMENTS",
       [](const Collection& c) { c.script(2, "MKDIR\nnew\n"); }, "", "1 0 0 0 0 0", "Errors02.zom"},
      {"filing refused by an older copy",
       [](const Collection& c) {
         c.script(2, "MKDIR\nnew\n");
         c.write("DOCUMENTS/Update02.zom", "older copy");
       },
       record(0, "MKDIR: Destination file already exists.", "../DOCUMENTS/Update02.zom"), "1 0 0 0 0 1",
       "Errors02.zom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Report report = previewAgainstRealRun(c.build, c.errorsName);
    EXPECT_EQ(report.records, c.records);
    EXPECT_EQ(report.changes, c.changes);
  }
}

TEST(PreviewTest, SuccessNamesWhereTheScriptWouldBeFiled) {
  Collection collection;
  collection.script(1, "MKDIR\nnew\n");
  ToolResult result = collection.run("y\n", dryRun());
  std::string out = result.out;
  EXPECT_NE(out.find("Preview: the update would write no records.\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find("The update would end with exit status 0: successful, its script filed into "
                     "``../DOCUMENTS''.\nNothing was changed (--dry-run).\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(collection.has("new"));
  EXPECT_FALSE(collection.has("DOCUMENTS/Update01.zom"));
  EXPECT_TRUE(collection.has("update/Update01.zom"));
}

// The warnings and prompts are the real run's: declining still ends with 0,
// stops still end with 255, and nothing is written either way.
TEST(PreviewTest, WarningsPromptsAndStopsAreTheRealRunsOwn) {
  struct Case {
    const char* what;
    std::function<void(const Collection&)> build;
    std::string input;
    int status;
  } cases[] = {
      {"the first prompt declined", [](const Collection& c) { c.script(1, "MKDIR\nnew\n"); }, "n\n", 0},
      {"the release warning declined",
       [](const Collection& c) { c.script(1, "#PreviousVersion: 5.1\n#ResultingVersion: 5.2\nMKDIR\nnew\n"); },
       "y\nn\n", 0},
      {"the release warning accepted",
       [](const Collection& c) { c.script(1, "#PreviousVersion: 5.1\n#ResultingVersion: 5.2\nMKDIR\nnew\n"); },
       "y\ny\n", 0},
      {"no script", [](const Collection&) {}, "y\n", 255},
      {"no documentation file",
       [](const Collection& c) {
         c.remove("DOCUMENTS/zo_sids.txt");
         c.script(1, "MKDIR\nnew\n");
       },
       "y\ny\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Collection previewed, updated;
    c.build(previewed);
    c.build(updated);
    auto before = everything(previewed);
    ToolResult preview = previewed.run(c.input, dryRun());
    ToolResult real = updated.run(c.input);
    EXPECT_EQ(preview.status, c.status);
    EXPECT_EQ(everything(previewed), before);
    // Up to the progress counter, the preview shows what the real run shows.
    std::string shown = preview.out;
    shown.erase(shown.find(kNotice), kNotice.size());
    std::string realShown = real.out.substr(0, real.out.find("Working : "));
    EXPECT_EQ(shown.substr(0, shown.find("Working : ")), realShown);
    EXPECT_EQ(preview.err, real.err);
  }
}

// Random updates over a small collection: items of every kind, failing ones
// among them, paths in any letter case. The preview must show exactly the
// real run's error file and exit status, and change nothing.
class RandomScript {
 public:
  explicit RandomScript(unsigned seed) : random_(seed) {}

  void build(const Collection& c) const {
    for (const char* dir : {"MUSICIANS/A", "MUSICIANS/B/Deep", "MUSICIANS/C", "MUSICIANS/Empty"})
      c.mkdir(dir);
    for (int i = 0; i < 8; ++i)
      c.write(kHomes[i % 3] + "/t" + std::to_string(i) + ".sid", oldTune("T" + std::to_string(i), 2).bytes());
    c.write("MUSICIANS/C/text.sid", "not a tune\n");
    for (int i = 0; i < 4; ++i) c.write("update/u" + std::to_string(i) + ".sid", oldTune("U", 1).bytes());
    // New versions of existing tunes, for REPLACE.
    c.write("update/t1.sid", oldTune("T1 new", 3).bytes());
    c.write("update/t5.sid", oldTune("T5 new", 1).bytes());
    c.script(1, text_);
  }

  // A script of count items, with a keyword line wherever the keyword changes.
  void generate(int count) {
    std::string keyword;
    for (int i = 0; i < count; ++i) {
      std::string next, item;
      switch (random_() % 6) {
        case 0: next = "MKDIR", item = mkdirItem(); break;
        case 1: next = "MOVE", item = moveItem(); break;
        case 2: next = "REPLACE", item = moveItem(); break;
        case 3: next = "DELETE", item = anyCase(pick(knownPaths())) + "\n"; break;
        default: next = tuneKeyword(), item = tuneItem(next); break;
      }
      if (next != keyword) text_ += next + "\n";
      keyword = next;
      text_ += item;
    }
  }

  const std::string& text() const { return text_; }

 private:
  const std::vector<std::string> kHomes = {"MUSICIANS/A", "MUSICIANS/B", "MUSICIANS/B/Deep"};
  const std::vector<std::string> kDirs = {"MUSICIANS/A", "MUSICIANS/B", "MUSICIANS/B/Deep", "MUSICIANS/C",
                                          "MUSICIANS/Empty"};

  std::string pick(const std::vector<std::string>& from) { return from[random_() % from.size()]; }

  // Every file and directory the script may name, made by it or not.
  std::vector<std::string> knownPaths() const {
    std::vector<std::string> paths = kDirs;
    for (int i = 0; i < 8; ++i) paths.push_back(kHomes[i % 3] + "/t" + std::to_string(i) + ".sid");
    paths.push_back("MUSICIANS/C/text.sid");
    paths.push_back("MUSICIANS/Z/none.sid");
    for (const std::string& made : made_) paths.push_back(made);
    return paths;
  }

  std::vector<std::string> sources() const {
    std::vector<std::string> paths = knownPaths();
    for (int i = 0; i < 4; ++i) paths.push_back("update/u" + std::to_string(i) + ".sid");
    paths.push_back("update/t1.sid");
    paths.push_back("update/t5.sid");
    return paths;
  }

  // The path with the letters of its directories in a random case. The last
  // component keeps its case where an item may create a file under it, so
  // that no directory comes to hold two names differing only in case (whose
  // order the preview cannot know).
  std::string anyCase(const std::string& path, bool keepLast = false) {
    std::string out = path;
    std::size_t last = keepLast ? out.rfind('/') : out.size();
    for (std::size_t i = 0; i < last; ++i) {
      if (random_() % 3 == 0) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
      else if (random_() % 3 == 0) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    }
    if (random_() % 4 == 0) std::replace(out.begin(), out.end(), '/', '\\');
    return out;
  }

  std::string newName(const char* prefix) { return prefix + std::to_string(++counter_); }

  std::string mkdirItem() {
    switch (random_() % 4) {
      case 0: return anyCase(pick(kDirs)) + "\n";                      // exists: accepted
      case 1: return anyCase(pick(knownPaths())) + "\n";               // a file, or missing parents
      case 2: return "MUSICIANS/Nowhere/" + newName("d") + "\n";       // parent missing
      default: {
        std::string made = pick(kDirs) + "/" + newName("d");
        made_.push_back(made);
        return anyCase(made, true) + "\n";
      }
    }
  }

  std::string moveItem() {
    std::string source = anyCase(pick(sources()), true);
    std::string destination;
    switch (random_() % 5) {
      case 0: destination = anyCase(pick(kDirs)); break;                          // into a directory
      case 1: destination = anyCase(pick(knownPaths()), true); break;             // onto a file, or missing
      case 2: {                                                                   // a new directory
        std::string made = pick(kDirs) + "/" + newName("m");
        made_.push_back(made);
        destination = anyCase(made, true) + (random_() % 2 ? "/" : "\\");
        break;
      }
      case 3: destination = "MUSICIANS/Nowhere/" + newName("x") + ".sid"; break;  // parent missing
      default: {                                                                  // a new name
        std::string made = pick(kDirs) + "/" + newName("n") + ".sid";
        made_.push_back(made);
        destination = anyCase(made, true);
        break;
      }
    }
    return source + "\n" + destination + "\n";
  }

  std::string tuneKeyword() {
    static const char* const kKeywords[] = {"TITLE", "AUTHOR", "SONGS", "CLOCK", "FIXLOAD", "PLAYSID", "FLAGS"};
    return kKeywords[random_() % 7];
  }

  std::string tuneItem(const std::string& keyword) {
    std::string item = anyCase(pick(knownPaths())) + "\n";
    if (keyword == "TITLE" || keyword == "AUTHOR")
      item += random_() % 4 == 0 ? "A text far longer than thirty-one characters\n" : "Short\n";
    else if (keyword == "SONGS") item += "3,1\n";
    else if (keyword == "CLOCK") item += random_() % 3 == 0 ? "WRONG\n" : "NTSC\n";
    else if (keyword == "PLAYSID") item += random_() % 3 == 0 ? "2\n" : "1\n";
    else if (keyword == "FLAGS") item += "1\n*\nPAL\n" + std::string(random_() % 3 == 0 ? "\n" : "8580\n");
    return item;
  }

  std::mt19937 random_;
  std::string text_;
  std::vector<std::string> made_;
  int counter_ = 0;
};

TEST(PreviewPropertyTest, RandomUpdatesPreviewAsTheyRun) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    RandomScript script(seed);
    script.generate(24);
    SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + script.text());
    previewAgainstRealRun([&](const Collection& c) { script.build(c); }, "Errors01.zom");
  }
}

}  // namespace
}  // namespace zoma::testing

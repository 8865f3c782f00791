// Journals on users' drives outlive the release that wrote them: a journal of
// an earlier release must read back with the same meaning. Its item records
// store keyword numbers, so these tests pin the numbers.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "journal/journal_format.h"
#include "script/keywords.h"
#include "testing/temp_dir.h"

namespace zoma {
namespace {

const std::string kData = std::string(ZOMA_SOURCE_DIR) + "/tests/journal/data/earlier_release/";

// The keyword in force after the first lines lines of script; kNoKeyword
// before any. Every line of this script that names a keyword is a keyword line.
int keywordBefore(const std::string& script, int lines) {
  std::istringstream in(script);
  std::string line;
  int keyword = kNoKeyword;
  for (int n = 0; n < lines && std::getline(in, line); ++n) {
    int named = keywordOf(line.c_str());
    if (named >= 0) keyword = named;
  }
  return keyword;
}

int lineCount(const std::string& script) {
  int count = 0;
  for (char c : script) count += c == '\n';
  return count;
}

TEST(EarlierJournalTest, ReadsBackWhole) {
  Journal journal;
  std::string problem;
  ASSERT_TRUE(decodeJournal(testing::readFile(kData + "journal"), journal, problem)) << problem;
  EXPECT_TRUE(journal.finished());
  EXPECT_EQ(journal.records.front().path, "update/Update01.zom");
  EXPECT_EQ(journal.records.front().errors, "update/Errors01.zom");
}

// Were a keyword inserted before another, or the table reordered, an
// interrupted run would resume under the wrong keyword.
TEST(EarlierJournalTest, EveryItemRecordNamesTheKeywordItsScriptLineRanUnder) {
  Journal journal;
  std::string problem;
  ASSERT_TRUE(decodeJournal(testing::readFile(kData + "journal"), journal, problem)) << problem;
  std::string script = testing::readFile(kData + "Update01.zom");
  std::set<int> seen;
  for (const JournalRecord& record : journal.records) {
    if (record.type != JournalRecord::kItem) continue;
    int line = static_cast<int>(record.numbers[0]);
    // Line 0 is the finish, under the last keyword of the script.
    int expected = keywordBefore(script, line > 0 ? line - 1 : lineCount(script));
    int stored = static_cast<int>(record.numbers[1]);
    ASSERT_LE(stored, kNoKeyword) << "line " << line;
    EXPECT_EQ(stored == kNoKeyword ? "(none)" : keywordTable[stored].name,
              expected == kNoKeyword ? "(none)" : keywordTable[expected].name)
        << "line " << line;
    seen.insert(stored);
  }
  // The journal covers every number, kNoKeyword's included.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kNoKeyword) + 1);
}

}  // namespace
}  // namespace zoma

#include "journal/journal_format.h"

#include <gtest/gtest.h>

#include <string>

namespace zoma {
namespace {

JournalRecord record(JournalRecord::Type type, std::string path = "", std::uint64_t number = 0) {
  JournalRecord r;
  r.type = type;
  r.path = std::move(path);
  r.numbers[0] = number;
  return r;
}

JournalRecord begin() {
  JournalRecord r = record(JournalRecord::kBegin, "update/Update05.zom");
  r.numbers[0] = 2049;
  r.numbers[1] = 77;
  r.numbers[2] = 1137;
  r.numbers[3] = 0xfedcba9876543210ull;
  r.errors = "update/Errors05.zom";
  r.updateNumber = 5;
  return r;
}

std::string journalOf(const std::vector<JournalRecord>& records) {
  std::string text;
  for (const JournalRecord& r : records) text += encodeRecord(r);
  return text;
}

const std::vector<JournalRecord> kRecords = {
    begin(),
    record(JournalRecord::kItem, "", 12),
    record(JournalRecord::kAbsent, "MUSICIANS/A b\\c/.zoma-1-2.tmp"),
    record(JournalRecord::kKeep, "MUSICIANS/new\nline.sid", 3),
    record(JournalRecord::kMkdir, "MUSICIANS/New Dir"),
    record(JournalRecord::kRmdir, "x"),
    record(JournalRecord::kFinish, "", 255),
};

TEST(JournalFormatTest, EveryRecordReadsBackAsWritten) {
  std::string text = journalOf(kRecords);
  Journal journal;
  std::string problem;
  ASSERT_TRUE(decodeJournal(text, journal, problem)) << problem;
  ASSERT_EQ(journal.records.size(), kRecords.size());
  for (std::size_t i = 0; i < kRecords.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(journal.records[i].type, kRecords[i].type);
    EXPECT_EQ(journal.records[i].path, kRecords[i].path);
    EXPECT_EQ(journal.records[i].numbers[0], kRecords[i].numbers[0]);
    EXPECT_EQ(text.substr(journal.offsets[i], encodeRecord(kRecords[i]).size()), encodeRecord(kRecords[i]));
  }
  EXPECT_EQ(journal.records[0].numbers[3], 0xfedcba9876543210ull);
  EXPECT_EQ(journal.records[0].errors, "update/Errors05.zom");
  EXPECT_EQ(journal.records[0].updateNumber, 5);
  EXPECT_TRUE(journal.finished());
  EXPECT_EQ(journal.length, text.size());
}

TEST(JournalFormatTest, LineCutShortIsDroppedAtEveryLength) {
  std::string text = journalOf({kRecords[0], kRecords[1], kRecords[2]});
  std::size_t whole = journalOf({kRecords[0], kRecords[1]}).size();
  for (std::size_t cut = whole; cut < text.size(); ++cut) {
    Journal journal;
    std::string problem;
    ASSERT_TRUE(decodeJournal(text.substr(0, cut), journal, problem)) << cut;
    EXPECT_EQ(journal.records.size(), 2u);
    EXPECT_EQ(journal.length, whole);
  }
}

TEST(JournalFormatTest, AnyDamagedByteIsCaught) {
  std::string text = journalOf(kRecords);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') continue;
    std::string damaged = text;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x04);
    Journal journal;
    std::string problem;
    EXPECT_FALSE(decodeJournal(damaged, journal, problem)) << "byte " << i;
    EXPECT_NE(problem.find("is damaged or out of place"), std::string::npos);
  }
}

TEST(JournalFormatTest, ForeignOrUnsafeJournalsAreRefused) {
  const std::string cases[] = {
      "",
      "garbage\n",
      journalOf({kRecords[1]}),                                   // no begin first
      journalOf({kRecords[0], kRecords[0]}),                      // two begins
      journalOf({kRecords[0], kRecords[6], kRecords[2]}),         // a change after the finish
      journalOf({kRecords[0], record(JournalRecord::kAbsent, "../outside")}),
      journalOf({kRecords[0], record(JournalRecord::kAbsent, "/etc/passwd")}),
      journalOf({kRecords[0], record(JournalRecord::kRmdir, "a/./b")}),
      journalOf({kRecords[0], record(JournalRecord::kKeep, "a//b", 1)}),
  };
  for (const std::string& text : cases) {
    Journal journal;
    std::string problem;
    EXPECT_FALSE(decodeJournal(text, journal, problem)) << text;
    EXPECT_FALSE(problem.empty());
  }
}

}  // namespace
}  // namespace zoma

/*
 * Checks the journal's text form by encoding records, decoding the text again and comparing the
 * two, and by handing the decoder text it must refuse. A record is one line with a checksum in
 * front and a newline at its end, so a journal is simply the encoded records joined in order. Two
 * kinds of bad text are kept apart: a last line without its newline is dropped and the decoding
 * still succeeds, while a complete line that is wrong fails it and a problem is told. Small
 * builders supply the records, and several tests share one sample list.
 */
#include "journal/journal_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zoma {
namespace {

// Everything but the type, path and first number keeps its default, so a change built here says
// nothing of what it left and a finish carries no count: both encode in their short forms.
JournalRecord record(JournalRecord::Type type, std::string path = "", std::uint64_t number = 0) {
  JournalRecord r;
  r.type = type;
  r.path = std::move(path);
  r.numbers[0] = number;
  return r;
}

// The fourth number has its top bit set, so it reads back only if the decoder handles the full
// unsigned 64-bit range.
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

// The order matters twice: a valid journal has its begin first and no change after its finish, and
// the tests below pick records by index (0 begin, 1 item, 2 absent, 6 finish). The paths hold a
// space, a backslash and a newline because fields are parted by spaces and records by newlines, so
// such names must be encoded to come back unchanged.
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
    // An offset is where the record's line starts, checksum included; cutting the text there must
    // give exactly that record's encoding.
    EXPECT_EQ(text.substr(journal.offsets[i], encodeRecord(kRecords[i]).size()), encodeRecord(kRecords[i]));
  }
  EXPECT_EQ(journal.records[0].numbers[3], 0xfedcba9876543210ull);
  EXPECT_EQ(journal.records[0].errors, "update/Errors05.zom");
  EXPECT_EQ(journal.records[0].updateNumber, 5);
  EXPECT_TRUE(journal.finished());
  EXPECT_EQ(journal.length, text.size());
}

// The cuts run from no byte of the third line up to all of it but its newline. Even that last one
// is dropped, since only the newline shows that a line is complete, and length stays at the end of
// the second record instead of the end of the text.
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
    // A damaged newline is another case: at the end of the text it would leave a line cut short,
    // which is dropped without an error.
    if (text[i] == '\n') continue;
    std::string damaged = text;
    // Flipping one bit always changes the byte, in the checksum as well as in the fields: a
    // checksum digit 0 becomes 4, for example.
    damaged[i] = static_cast<char>(damaged[i] ^ 0x04);
    Journal journal;
    std::string problem;
    EXPECT_FALSE(decodeJournal(damaged, journal, problem)) << "byte " << i;
    EXPECT_NE(problem.find("is damaged or out of place"), std::string::npos);
  }
}

TEST(JournalFormatTest, ForeignOrUnsafeJournalsAreRefused) {
  // Apart from the first two, these texts come from the encoder and so carry right checksums; what
  // gets them refused is the order of their records or a path that is absolute or has an empty,
  // "." or ".." part.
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

namespace zoma {
namespace {

JournalRecord leaving(JournalRecord::Type type, const std::string& path, std::uint64_t kept, LeftBehind left) {
  JournalRecord r = record(type, path, kept);
  r.left = left;
  return r;
}

// What a change left, and the finish's count and time, read back as written;
// the lines without them (journals of earlier versions) still read, as
// unknown.
TEST(JournalFormatTest, WhatAChangeLeftAndTheFinishCountReadBack) {
  JournalRecord finish = record(JournalRecord::kFinish, "", 255);
  finish.numbers[1] = 7;
  finish.numbers[2] = 1772719620;
  finish.counted = true;
  // The second change left an empty file (size 0, the hash still at its start value), which must
  // stay distinct from the third, which left no file at all. The fourth leaves the matter unknown.
  const std::vector<JournalRecord> records = {
      begin(),
      record(JournalRecord::kItem, "", 12),
      leaving(JournalRecord::kAbsent, "A/new.sid", 0, {LeftBehind::kFile, 638, 0xfedcba9876543210ull}),
      leaving(JournalRecord::kKeep, "A/old.sid", 3, {LeftBehind::kFile, 0, kFnvStart}),
      leaving(JournalRecord::kKeep, "A/gone.sid", 4, {LeftBehind::kNothing, 0, 0}),
      leaving(JournalRecord::kAbsent, "A/.zoma-1-2.tmp", 0, {}),
      finish,
  };
  std::string text = journalOf(records);
  // The space in front follows the checksum and the newline behind proves that no further field
  // was written. The hash is in decimal, 0xfedcba9876543210 giving 18364758544493064720; a lone
  // dash stands for nothing left, and an unknown state adds no field.
  EXPECT_NE(text.find(" absent A/new.sid 638 18364758544493064720\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" keep A/gone.sid 4 -\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" absent A/.zoma-1-2.tmp\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" finish 255 7 1772719620\n"), std::string::npos) << text;
  Journal journal;
  std::string problem;
  ASSERT_TRUE(decodeJournal(text, journal, problem)) << problem;
  ASSERT_EQ(journal.records.size(), records.size());
  // Records 2 to 5 are the four changes built with a left state.
  for (std::size_t i = 2; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(journal.records[i].left.kind, records[i].left.kind);
    EXPECT_EQ(journal.records[i].left.size, records[i].left.size);
    EXPECT_EQ(journal.records[i].left.hash, records[i].left.hash);
    EXPECT_EQ(journal.records[i].numbers[0], records[i].numbers[0]);
  }
  EXPECT_TRUE(journal.records[6].counted);
  EXPECT_EQ(journal.records[6].numbers[1], 7u);
  EXPECT_EQ(journal.records[6].numbers[2], 1772719620u);
  // The earlier form: the same records without the new fields.
  const std::vector<JournalRecord> earlier = {begin(), record(JournalRecord::kKeep, "A/old.sid", 3),
                                              record(JournalRecord::kFinish, "", 0)};
  ASSERT_TRUE(decodeJournal(journalOf(earlier), journal, problem)) << problem;
  EXPECT_EQ(journal.records[1].left.kind, LeftBehind::kUnknown);
  EXPECT_FALSE(journal.records[2].counted);
}

// Lines whose extra fields are not of the one form allowed are damaged.
TEST(JournalFormatTest, MalformedExtraFieldsAreRefused) {
  // Size and hash come only as a pair, as do the finish's count and time. A dash stands alone and
  // is refused after an absent, though a keep may have it, and a mkdir takes no extra fields.
  const char* lines[] = {
      "absent A/x 12",        "absent A/x 12 34 56", "absent A/x - ",      "absent A/x -",
      "keep A/x 3 12",        "keep A/x 3 x 34",     "keep A/x 3 - -",     "mkdir A/x 12 34",
      "finish 0 1",           "finish 0 1 2 3",      "finish 0 - 2",       "item 1 2 3 4 5",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    JournalRecord decoded;
    char hash[16];
    // Each line gets a right checksum, a 32-bit FNV-1a over the text behind it, so that only its
    // fields can be the reason for refusal. This must match the encoder's checksum, or every line
    // would be refused for that alone and the fields would go untested.
    std::uint32_t h = 0x811c9dc5u;
    for (unsigned char c : std::string_view(line)) h = (h ^ c) * 0x01000193u;
    std::snprintf(hash, sizeof hash, "%08x ", h);
    EXPECT_FALSE(decodeLine(hash + std::string(line), decoded));
  }
  // The same shapes written right read.
  JournalRecord decoded;
  // decodeLine takes a line without its newline, so the one encodeRecord adds is cut off.
  std::string good = encodeRecord(leaving(JournalRecord::kKeep, "A/x", 3, {LeftBehind::kNothing, 0, 0}));
  EXPECT_TRUE(decodeLine(good.substr(0, good.size() - 1), decoded));
}

}  // namespace
}  // namespace zoma

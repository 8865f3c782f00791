#include "journal/undo_survey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/journal_format.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;
using testing::MemDiskTraits;

LeftBehind fileOf(const std::string& bytes) { return {LeftBehind::kFile, bytes.size(), fnv64(bytes)}; }

JournalRecord change(JournalRecord::Type type, const std::string& path, std::uint64_t kept = 0,
                     LeftBehind left = {}) {
  JournalRecord record;
  record.type = type;
  record.path = path;
  record.numbers[0] = kept;
  record.left = left;
  return record;
}

Journal journalOf(std::vector<JournalRecord> changes) {
  JournalRecord begin;
  begin.type = JournalRecord::kBegin;
  begin.path = "update/Update05.zom";
  begin.errors = "update/Errors05.zom";
  Journal journal;
  journal.records.push_back(begin);
  for (JournalRecord& record : changes) journal.records.push_back(record);
  return journal;
}

// A tune replaced by two groups (two kept versions) and named in two letter
// cases counts once; so do a file brought and then edited by a later group,
// and the error file is left out: undo removes it by itself.
TEST(UndoSurveyTest, EachPathCountsOnce) {
  MemDiskTraits folding;
  folding.caseFolding = true;
  MemDisk disk(folding);
  disk.addFile("/main/A/Tune.sid", "third");
  disk.addFile("/main/.zoma-journal/1", "first");
  disk.addFile("/main/.zoma-journal/2", "second");
  disk.addFile("/main/.zoma-journal/3", "");
  disk.addFile("/main/.zoma-journal/4", "brought");
  disk.addFile("/main/A/New.sid", "edited by the update");
  Journal journal = journalOf({
      change(JournalRecord::kKeep, "A/Tune.sid", 1, fileOf("second")),
      change(JournalRecord::kAbsent, "A/New.sid", 0, fileOf("brought")),
      change(JournalRecord::kKeep, "update/Errors05.zom", 3, {LeftBehind::kNothing, 0, 0}),
      change(JournalRecord::kKeep, "A/TUNE.SID", 2, fileOf("third")),
      change(JournalRecord::kKeep, "A/New.sid", 4, fileOf("edited by the update")),
  });
  UndoSurvey survey = surveyUndo(disk, journal, "../", true);
  EXPECT_EQ(survey.filesPutBack, 1);
  EXPECT_EQ(survey.filesRemoved, 1);
  EXPECT_EQ(survey.directoriesRemoved, 0);
  EXPECT_EQ(survey.directoriesMadeAgain, 0);
  EXPECT_TRUE(survey.changedSince.empty());
  // Where names do not fold, the two spellings are two files.
  MemDisk plain;
  plain.addFile("/main/A/Tune.sid", "third");
  plain.addFile("/main/A/TUNE.SID", "third");
  plain.addFile("/main/.zoma-journal/1", "first");
  plain.addFile("/main/.zoma-journal/2", "second");
  EXPECT_EQ(surveyUndo(plain, journalOf({journal.records[1], journal.records[4]}), "../", false).filesPutBack, 2);
}

// Files changed since are named with the name their version will take; a
// directory the update made goes only when everything in it goes.
TEST(UndoSurveyTest, WhatChangedSinceAndWhatStays) {
  MemDisk disk;
  disk.addFile("/main/B/Sub/new.sid", "brought");
  disk.addFile("/main/C/new.sid", "brought, then edited");
  disk.addFile("/main/C/new.sid.zoma-saved", "an earlier one");
  disk.addFile("/main/D/new.sid", "brought");
  disk.addFile("/main/D/mine.txt", "mine");
  disk.addFile("/main/A/Gone.sid", "my own");
  disk.addFile("/main/.zoma-journal/1", "gone");
  Journal journal = journalOf({
      change(JournalRecord::kMkdir, "B"),
      change(JournalRecord::kMkdir, "B/Sub"),
      change(JournalRecord::kAbsent, "B/Sub/new.sid", 0, fileOf("brought")),
      change(JournalRecord::kMkdir, "C"),
      change(JournalRecord::kAbsent, "C/new.sid", 0, fileOf("brought")),
      change(JournalRecord::kMkdir, "D"),
      change(JournalRecord::kAbsent, "D/new.sid", 0, fileOf("brought")),
      change(JournalRecord::kKeep, "A/Gone.sid", 1, {LeftBehind::kNothing, 0, 0}),
      change(JournalRecord::kRmdir, "E"),
  });
  UndoSurvey survey = surveyUndo(disk, journal, "../", false);
  EXPECT_EQ(survey.filesPutBack, 1);
  EXPECT_EQ(survey.filesRemoved, 2);
  EXPECT_EQ(survey.directoriesRemoved, 2);
  EXPECT_EQ(survey.directoriesMadeAgain, 1);
  EXPECT_EQ(survey.changedSince, (std::vector<std::string>{"C/new.sid", "A/Gone.sid"}));
  EXPECT_EQ(survey.savedAs, (std::vector<std::string>{"C/new.sid.zoma-saved-2", "A/Gone.sid.zoma-saved"}));
  EXPECT_EQ(survey.directoriesKept, (std::vector<std::string>{"C", "D"}));
}

// Changes an earlier undo took back already (their kept files gone) are not
// counted again.
TEST(UndoSurveyTest, ChangesTakenBackAlreadyAreNotCounted) {
  MemDisk disk;
  disk.addFile("/main/A/Tune.sid", "old");
  Journal journal = journalOf({change(JournalRecord::kKeep, "A/Tune.sid", 1, fileOf("new"))});
  UndoSurvey survey = surveyUndo(disk, journal, "../", false);
  EXPECT_EQ(survey.filesPutBack, 0);
  EXPECT_TRUE(survey.changedSince.empty());
}

}  // namespace
}  // namespace zoma

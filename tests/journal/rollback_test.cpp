/*
 * Checks what a rollback does with one journalled change once the collection may have been altered
 * behind it. A table row sets up an in-memory disk and describes the change; journalOf turns the
 * row into a two-record journal, rollBack runs on both, and the disk, the reported leftovers and
 * the returned failure count are compared with the row. Given a list for leftovers, the rollback
 * is an undo that saves versions it does not recognise; without one it takes the change back
 * unseen. The two tests after the table reuse its second row, so that row has to keep its place.
 */
#include "journal/rollback.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "journal/journal_format.h"
#include "testing/mem_disk.h"

namespace zoma {
namespace {

using testing::MemDisk;
using testing::MemDiskTraits;

// One change of a journal as a run left it, and what the user did since.
struct Case {
  const char* name;
  JournalRecord::Type type;
  // An empty value stands for a journal that does not say what was left. There is then nothing to
  // compare with, so a changed file is taken back without a copy.
  LeftBehind left;
  std::function<void(MemDisk&)> before;  // the collection as the user left it
  // After an undo: what each path holds ("<missing>", or "<directory>"), and
  // the leftovers as "kind path savedAs".
  std::vector<std::pair<std::string, std::string>> after;
  // Compared as a whole and in order, so an empty list also demands that nothing was reported.
  std::vector<std::string> leftovers;
};

// Size and hash together identify the run's own version: "old" and "new" are both 3 bytes long, so
// the size alone could not tell them apart.
LeftBehind fileOf(const std::string& bytes) { return {LeftBehind::kFile, bytes.size(), fnv64(bytes)}; }
const LeftBehind kRemoved = {LeftBehind::kNothing, 0, 0};

// These paths have to agree with journalOf: its "A/x.sid" is kPath below /main, and its number 1
// is the file name in kKept.
constexpr const char kPath[] = "/main/A/x.sid";
constexpr const char kKept[] = "/main/.zoma-journal/1";
constexpr const char kSaved[] = "/main/A/x.sid.zoma-saved";

Journal journalOf(const Case& k) {
  Journal journal;
  JournalRecord begin;
  begin.type = JournalRecord::kBegin;
  begin.path = "update/Update05.zom";
  begin.errors = "update/Errors05.zom";
  JournalRecord change;
  change.type = k.type;
  change.path = "A/x.sid";
  // Number of the file that holds the old version. Only a kKeep change has one here; the other
  // types bring nothing back from the journal directory.
  change.numbers[0] = k.type == JournalRecord::kKeep ? 1 : 0;
  change.left = k.left;
  journal.records = {begin, change};
  journal.offsets = {0, 100};
  return journal;
}

// The directory test comes first so that a directory gets its own marker. A path with nothing
// there reads as "<missing>", which the rows use to demand absence.
std::string holding(MemDisk& disk, const std::string& path) {
  if (disk.isListable(path.c_str())) return "<directory>";
  return disk.contents(path);
}

// The kind indexes the array, so the words must stay in the order of the enumerators. A leftover
// without a saved copy ends after its path, as in "failed A/x.sid".
std::string describe(const Leftover& leftover) {
  const char* kinds[] = {"saved", "kept", "failed"};
  return std::string(kinds[leftover.kind]) + " " + leftover.path +
         (leftover.savedAs.empty() ? std::string() : " " + leftover.savedAs);
}

// A row checks just the paths it lists in after: a kept file that stays behind goes unnoticed
// unless the row names it.
const std::vector<Case> kCases = {
    {"a file brought, unchanged", JournalRecord::kAbsent, fileOf("new"),
     [](MemDisk& d) { d.addFile(kPath, "new"); }, {{kPath, "<missing>"}}, {}},
    {"a file brought, changed since", JournalRecord::kAbsent, fileOf("new"),
     [](MemDisk& d) { d.addFile(kPath, "new, mine"); },
     {{kPath, "<missing>"}, {kSaved, "new, mine"}},
     {"saved A/x.sid ../A/x.sid.zoma-saved"}},
    {"a file brought, of a journal that does not say", JournalRecord::kAbsent, {},
     [](MemDisk& d) { d.addFile(kPath, "new, mine"); }, {{kPath, "<missing>"}, {kSaved, "<missing>"}}, {}},
    {"a file replaced, unchanged", JournalRecord::kKeep, fileOf("new"),
     [](MemDisk& d) {
       d.addFile(kPath, "new");
       d.addFile(kKept, "old");
     },
     {{kPath, "old"}, {kKept, "<missing>"}}, {}},
    {"a file replaced, changed since", JournalRecord::kKeep, fileOf("new"),
     [](MemDisk& d) {
       d.addFile(kPath, "new, mine");
       d.addFile(kKept, "old");
     },
     {{kPath, "old"}, {kSaved, "new, mine"}}, {"saved A/x.sid ../A/x.sid.zoma-saved"}},
    {"a replacement never made, the old file a copy", JournalRecord::kKeep, fileOf("new"),
     [](MemDisk& d) {
       // The place does not match the "new" that the journal records, yet it equals the kept file,
       // so no version would be lost and no copy is due.
       d.addFile(kPath, "old");
       d.addFile(kKept, "old");
     },
     {{kPath, "old"}, {kSaved, "<missing>"}}, {}},
    {"a file removed, its place free", JournalRecord::kKeep, kRemoved, [](MemDisk& d) { d.addFile(kKept, "old"); },
     {{kPath, "old"}}, {}},
    {"a file removed, the user's own in its place", JournalRecord::kKeep, kRemoved,
     [](MemDisk& d) {
       d.addFile(kPath, "mine");
       d.addFile(kKept, "old");
     },
     {{kPath, "old"}, {kSaved, "mine"}}, {"saved A/x.sid ../A/x.sid.zoma-saved"}},
    {"a directory in the place of a file replaced", JournalRecord::kKeep, fileOf("new"),
     [](MemDisk& d) {
       // The file inside makes x.sid a directory, which the old file cannot replace. The kept
       // version must then stay in the journal, or its last copy would be gone.
       d.addFile("/main/A/x.sid/inside", "mine");
       d.addFile(kKept, "old");
     },
     {{kPath, "<directory>"}, {kKept, "old"}}, {"failed A/x.sid"}},
    {"a directory made, empty", JournalRecord::kMkdir, {}, [](MemDisk& d) { d.addDirectory(kPath); },
     {{kPath, "<missing>"}}, {}},
    {"a directory made, holding the user's file", JournalRecord::kMkdir, {},
     [](MemDisk& d) { d.addFile("/main/A/x.sid/mine", "mine"); },
     {{kPath, "<directory>"}, {"/main/A/x.sid/mine", "mine"}}, {"kept A/x.sid"}},
    {"a directory removed, the user's file in its place", JournalRecord::kRmdir, {},
     [](MemDisk& d) { d.addFile(kPath, "mine"); }, {{kPath, "<directory>"}, {kSaved, "mine"}},
     {"saved A/x.sid ../A/x.sid.zoma-saved"}},
    // What a power loss leaves of writes that never reached the device is
    // nobody's version: taken back without a copy.
    {"a file replaced, emptied by a lost write", JournalRecord::kKeep, fileOf("new tune"),
     [](MemDisk& d) {
       d.addFile(kPath, "");
       d.addFile(kKept, "old");
     },
     {{kPath, "old"}, {kSaved, "<missing>"}}, {}},
    {"a file replaced, zero-filled by a lost write", JournalRecord::kKeep, fileOf("new tune"),
     [](MemDisk& d) {
       // Five zeros are no longer than the 8 bytes of "new tune", so a lost write can have left
       // them.
       d.addFile(kPath, std::string(5, '\0'));
       d.addFile(kKept, "old");
     },
     {{kPath, "old"}, {kSaved, "<missing>"}}, {}},
    {"a file brought, emptied by a lost write", JournalRecord::kAbsent, fileOf("new"),
     [](MemDisk& d) { d.addFile(kPath, ""); }, {{kPath, "<missing>"}, {kSaved, "<missing>"}}, {}},
    {"a file removed, an empty file in its place", JournalRecord::kKeep, kRemoved,
     [](MemDisk& d) {
       // The run left no file here, but an empty one holds nothing to save.
       d.addFile(kPath, "");
       d.addFile(kKept, "old");
     },
     {{kPath, "old"}, {kSaved, "<missing>"}}, {}},
    {"a directory removed, an empty file in its place", JournalRecord::kRmdir, {},
     [](MemDisk& d) { d.addFile(kPath, ""); }, {{kPath, "<directory>"}, {kSaved, "<missing>"}}, {}},
    // Bytes of someone's cannot be told from a write cut short: kept.
    {"a file replaced, cut short to bytes of its own", JournalRecord::kKeep, fileOf("new tune"),
     [](MemDisk& d) {
       d.addFile(kPath, "new");
       d.addFile(kKept, "old");
     },
     {{kPath, "old"}, {kSaved, "new"}}, {"saved A/x.sid ../A/x.sid.zoma-saved"}},
    {"a file replaced, zeros longer than what the run left", JournalRecord::kKeep, fileOf("new"),
     [](MemDisk& d) {
       // Eight zeros exceed the 3 bytes of "new", so a lost write of that file cannot explain them
       // and they are saved.
       d.addFile(kPath, std::string(8, '\0'));
       d.addFile(kKept, "old");
     },
     {{kPath, "old"}, {kSaved, std::string(8, '\0')}}, {"saved A/x.sid ../A/x.sid.zoma-saved"}},
    // This release keeps old versions in subdirectories; the cases above, in
    // the journal directory itself, are journals of the previous release.
    {"a file replaced, kept in a subdirectory", JournalRecord::kKeep, fileOf("new"),
     [](MemDisk& d) {
       d.addFile(kPath, "new");
       // The record still says just 1, so the rollback has to find the file by number in the
       // subdirectory as well.
       d.addFile("/main/.zoma-journal/kept-0/1", "old");
     },
     {{kPath, "old"}, {"/main/.zoma-journal/kept-0/1", "<missing>"}}, {}},
};

TEST(RollbackTest, AnUndoKeepsWhatChangedSinceAndNamesWhatItDidNotTakeBack) {
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    MemDisk disk;
    // Some rows put nothing in A, and a file that comes back needs its directory there.
    disk.addDirectory("/main/A");
    disk.addDirectory("/main/.zoma-journal");
    k.before(disk);
    std::vector<Leftover> leftovers;
    // The "../" is put before the path in savedAs, giving "../A/x.sid.zoma-saved"; the leftover's
    // own path stays without it.
    int failed = rollBack(disk, journalOf(k), 0, "../", std::string(), &leftovers);
    for (const auto& [path, bytes] : k.after) EXPECT_EQ(holding(disk, path), bytes) << path;
    std::vector<std::string> described;
    for (const Leftover& leftover : leftovers) described.push_back(describe(leftover));
    EXPECT_EQ(described, k.leftovers);
    // Saved versions and directories kept for their contents do not count as failures. The size
    // test also guards the index when the list is empty.
    EXPECT_EQ(failed, k.leftovers.size() == 1 && k.leftovers[0].starts_with("failed") ? 1 : 0);
  }
}

// The same file brought and then changed by the user: an undo keeps it, a
// rollback of the run's own group in flight (resuming) takes it back as the
// journal says, without looking.
TEST(RollbackTest, ARollbackOfTheRunsOwnGroupDoesNotCompare) {
  MemDisk disk;
  disk.addFile(kPath, "new, mine");
  Case k = kCases[1];
  // With no list passed, "new, mine" is removed although it differs from the recorded "new", and
  // no saved copy appears.
  EXPECT_EQ(rollBack(disk, journalOf(k), 0, "../", std::string()), 0);
  EXPECT_EQ(disk.contents(kPath), "<missing>");
  EXPECT_EQ(disk.contents(kSaved), "<missing>");
}

// Where the file system has no second names and no refusing rename (FAT),
// the user's version still never replaces a name that is taken.
TEST(RollbackTest, SavedNamesAreFreeOnEveryFileSystem) {
  MemDiskTraits fat;
  fat.hardLinks = false;
  fat.renameNoReplace = false;
  fat.caseFolding = true;
  MemDisk disk(fat);
  disk.addFile(kPath, "new, mine");
  // With letter case folded this is the same name as x.sid.zoma-saved, so the first choice is
  // taken and the copy must go to the name ending in -2.
  disk.addFile("/main/A/X.SID.ZOMA-SAVED", "an earlier one");
  std::vector<Leftover> leftovers;
  EXPECT_EQ(rollBack(disk, journalOf(kCases[1]), 0, "../", std::string(), &leftovers), 0);
  // Stops the test here if nothing was reported, since the next line reads the first element.
  ASSERT_EQ(leftovers.size(), 1u);
  EXPECT_EQ(leftovers[0].savedAs, "../A/x.sid.zoma-saved-2");
  EXPECT_EQ(disk.contents("/main/A/x.sid.zoma-saved-2"), "new, mine");
  EXPECT_EQ(disk.contents("/main/A/X.SID.ZOMA-SAVED"), "an earlier one");
}

}  // namespace
}  // namespace zoma

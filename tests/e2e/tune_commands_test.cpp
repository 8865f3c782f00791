// The tune header keywords through the real tool: the saved header bytes, the
// refusals that leave a file untouched, and the records in their order.
#include <gtest/gtest.h>

#include <functional>

#include "testing/collection.h"
#include "testing/expected_text.h"
#include "testing/pp20_encoder.h"
#include "testing/sid_image.h"

namespace zoma::testing {
namespace {

const std::string kTune = "MUSICIANS/T/Tune.sid";
// The path as records show it: relative to update/ and in the spelling on disk, although item()
// writes it in other letter case.
const std::string kResolved = "../MUSICIANS/T/Tune.sid";

// The count of three matters to the SPEED row: 1F has five bits set, but only the three bits of
// existing songs are kept, giving 7.
SidImage threeSongs() {
  SidImage tune;
  tune.songs = 3;
  tune.name = "Old Name";
  tune.author = "Old Author";
  tune.released = "1987 Old";
  return tune;
}

// Rows are filled in member order, so tune and release stay last, where their defaults let most
// rows leave them out.
struct Case {
  const char* name;
  std::string script;  // after "#...\n" header lines; the tune path is in line 2
  std::function<void(SidFileFields&)> check;  // null: the file must stay untouched
  // The whole expected error file; when empty, runCase also expects status 0 instead of 255.
  std::string errors;
  SidImage tune = threeSongs();
  std::string release = "5.2";
};

std::string item(const std::string& keyword, const std::string& values) {
  return keyword + "\nmusicians/t/TUNE.SID\n" + values;
}

std::string problem(const std::string& label) {
  return record(2, label + "Problem writing new sidtune info.", kResolved);
}

void runCase(const Case& c) {
  SCOPED_TRACE(c.name);
  Collection collection(c.release);
  std::string original = c.tune.bytes();
  collection.write(kTune, original);
  collection.script(1, c.script);
  ToolResult result = collection.run();
  EXPECT_EQ(collection.read("update/Errors01.zom"), c.errors);
  EXPECT_EQ(result.status, c.errors.empty() ? 0 : 255);
  std::string saved = collection.read(kTune);
  if (!c.check) {
    EXPECT_EQ(saved, original);
    return;
  }
  SidFileFields fields = decodeSidFile(saved);
  // Ends only this case when the file is cut short, as the remaining fields would mean nothing;
  // the caller's loop goes on.
  ASSERT_TRUE(fields.complete);
  // Each save must produce a version 2 header, with the data starting at byte 0x7C.
  EXPECT_EQ(fields.version, 2);
  EXPECT_EQ(fields.dataOffset, 0x7C);
  c.check(fields);
}

// Text problems are recorded but do not stop the save. Forty characters are cut to 31, and a blank
// or missing value empties the field. The record gives the value's line, or 0 when the script
// ended before it.
TEST(TuneCommandsTest, TextFields) {
  std::string forty(40, 'x');
  Case cases[] = {
      {"title", item("TITLE", "  New Title\n"), [](SidFileFields& f) {
         // Leading spaces belong to the title and are kept.
         EXPECT_EQ(f.name, "  New Title");
         EXPECT_EQ(f.author, "Old Author");
       }, ""},
      {"long title", item("TITLE", forty + "\n"), [](SidFileFields& f) { EXPECT_EQ(f.name, std::string(31, 'x')); },
       record(3, "TITLE: SID credit string too long.", kResolved)},
      {"blank title", item("TITLE", "   \n"), [](SidFileFields& f) { EXPECT_EQ(f.name, ""); },
       record(3, "TITLE: Premature end of update script?", kResolved)},
      {"script ends after the path", item("TITLE", ""), [](SidFileFields& f) { EXPECT_EQ(f.name, ""); },
       record(0, "TITLE: Premature end of update script?", kResolved)},
      {"author", item("AUTHOR", "Someone\n"), [](SidFileFields& f) { EXPECT_EQ(f.author, "Someone"); }, ""},
      {"released", item("RELEASED", "1990 Group\n"), [](SidFileFields& f) { EXPECT_EQ(f.released, "1990 Group"); }, ""},
      {"credits keep marks", item("CREDITS", "*\nNew Author\n*keep\n"), [](SidFileFields& f) {
         // A line that begins with * keeps the old field, even when more text follows it.
         EXPECT_EQ(f.name, "Old Name");
         EXPECT_EQ(f.author, "New Author");
         EXPECT_EQ(f.released, "1987 Old");
       }, ""},
      {"credits blank line", item("CREDITS", "A\n\nC\n"), [](SidFileFields& f) { EXPECT_EQ(f.author, ""); },
       record(4, "CREDITS: Premature end of update script?", kResolved)},
  };
  for (const Case& c : cases) runCase(c);
}

// Refused values leave the file untouched. CLOCK words must match exactly, while MUSPLAYER reads
// letters as 0 but refuses 2. FLAGS sets its four entries together: with 1 and NTSC it gives 0x02
// + 0x08 = 0x0A, and a single bad word such as PALE rejects them all.
TEST(TuneCommandsTest, NumbersAndWords) {
  SidImage rsid = SidImage::rsid();
  SidImage early = threeSongs();
  // A load address of 0 means that the real one stands in the first two bytes of the data, here
  // 0x0FFE, two below the init address.
  early.loadAddress = 0;
  early.dataLoadAddress = 0x0FFE;
  early.initAddress = 0x1000;
  Case cases[] = {
      {"speed", item("SPEED", "1F\n"), [](SidFileFields& f) { EXPECT_EQ(f.speed, 7u); }, ""},
      {"speed on rsid", item("SPEED", "1\n"), nullptr, problem("UNKNOWN: "), rsid},
      {"songs", item("SONGS", "5,2\n"), [](SidFileFields& f) {
         EXPECT_EQ(f.songs, 5);
         EXPECT_EQ(f.startSong, 2);
       }, ""},
      {"songs kept as given", item("SONGS", "0,0\n"), [](SidFileFields& f) {
         // The counts are not checked against a range, so even zero is stored.
         EXPECT_EQ(f.songs, 0);
         EXPECT_EQ(f.startSong, 0);
       }, ""},
      {"songs without comma", item("SONGS", "5\n"), nullptr, problem("UNKNOWN: ")},
      {"initplay", item("INITPLAY", "0x1000, 1003\n"), [](SidFileFields& f) {
         // Addresses are hexadecimal with or without 0x, and a space after the comma is accepted.
         EXPECT_EQ(f.initAddress, 0x1000);
         EXPECT_EQ(f.playAddress, 0x1003);
       }, ""},
      {"initplay rsid with play address", item("INITPLAY", "1000,1003\n"), nullptr, problem("INITPLAY: "), rsid},
      {"musplayer 2", item("MUSPLAYER", "2\n"), nullptr, problem("MUSPLAYER: ")},
      {"musplayer 1", item("MUSPLAYER", "1\n"), [](SidFileFields& f) { EXPECT_EQ(f.flags, 1); }, ""},
      {"musplayer letters", item("MUSPLAYER", "on\n"), [](SidFileFields& f) { EXPECT_EQ(f.flags, 0); }, ""},
      {"playsid", item("PLAYSID", "1\n"), [](SidFileFields& f) { EXPECT_EQ(f.flags, 0x02); }, ""},
      {"playsid on rsid", item("PLAYSID", "0\n"), nullptr, problem("PLAYSID: "), rsid},
      {"clock small letters", item("CLOCK", "pal\n"), nullptr, problem("CLOCK: ")},
      {"clock trailing space", item("CLOCK", "PAL \n"), nullptr, problem("CLOCK: ")},
      {"clock either", item("CLOCK", "EITHER\n"), [](SidFileFields& f) { EXPECT_EQ(f.flags, 0x0C); }, ""},
      {"sidmodel", item("SIDMODEL", "8580\n"), [](SidFileFields& f) { EXPECT_EQ(f.flags, 0x20); }, ""},
      {"freepages none free", item("FREEPAGES", "FF,10\n"), [](SidFileFields& f) {
         // Start page FF stands for no free pages, so the given length of 10 is dropped and 0 is
         // stored.
         EXPECT_EQ(f.startPage, 0xFF);
         EXPECT_EQ(f.pageLength, 0);
       }, ""},
      {"freepages over the data", item("FREEPAGES", "10,1\n"), nullptr, problem("FREEPAGES: ")},
      {"flags", item("FLAGS", "*\n1\nNTSC\n*\n"), [](SidFileFields& f) { EXPECT_EQ(f.flags, 0x0A); }, ""},
      {"flags refused entry", item("FLAGS", "*\n*\nPALE\n6581\n"), nullptr, problem("FLAGS: ")},
      {"fixload", item("FIXLOAD", ""), [](SidFileFields& f) {
         // The start moves up from 0x0FFE to 0x1000, so the two bytes in front are removed and 254
         // remain.
         EXPECT_EQ(f.dataLoadAddress, 0x1000);
         EXPECT_EQ(f.data.size(), 254u);
       }, "", early},
  };
  for (const Case& c : cases) runCase(c);
}

// Below 3.9 only the MUSPLAYER bit reaches the file. The other values are accepted without a
// record, yet are saved as zero.
TEST(TuneCommandsTest, CollectionBelowRelease39SavesShortFlags) {
  Case cases[] = {
      {"playsid", item("PLAYSID", "1\n"), [](SidFileFields& f) { EXPECT_EQ(f.flags, 0); }, "", threeSongs(), "3.8"},
      {"musplayer", item("MUSPLAYER", "1\n"), [](SidFileFields& f) { EXPECT_EQ(f.flags, 1); }, "", threeSongs(), "3.8"},
      {"freepages", item("FREEPAGES", "C0,10\n"), [](SidFileFields& f) {
         EXPECT_EQ(f.startPage, 0);
         EXPECT_EQ(f.pageLength, 0);
       }, "", threeSongs(), "3.8"},
  };
  for (const Case& c : cases) runCase(c);
}

// The first row uses the default release 5.2, where the section is skipped without a record. At
// 3.9 the same keyword sets the released field, with the usual cut to 31 characters.
TEST(TuneCommandsTest, CopyrightSectionsFollowTheCollectionRelease) {
  Case cases[] = {
      {"ignored from 5.1", "COPYRIGHT\nmusicians/t/tune.sid\n1990\n", nullptr, ""},
      {"released below 5.1", "COPYRIGHT\nmusicians/t/tune.sid\n" + std::string(35, 'c') + "\n",
       [](SidFileFields& f) { EXPECT_EQ(f.released, std::string(31, 'c')); },
       record(3, "COPYRIGHT: SID credit string too long.", kResolved), threeSongs(), "3.9"},
  };
  for (const Case& c : cases) runCase(c);
}

TEST(TuneCommandsTest, UnresolvedTuneSkipsItsValueLines) {
  Case c{"flags", "FLAGS\nmusicians/none.sid\nDELETE\n1\nPAL\n6581\nTITLE\nmusicians/t/tune.sid\nNew\n",
         [](SidFileFields& f) { EXPECT_EQ(f.name, "New"); },
         record(2, "FLAGS: File not found or permission denied.", "musicians/none.sid")};
  runCase(c);
}

TEST(TuneCommandsTest, FileThatIsNoTuneIsNeverWritten) {
  Collection collection;
  collection.write(kTune, "just some text, not a tune");
  collection.script(1, item("TITLE", "x\n"));
  collection.run();
  // A failed load does not end the section: the save is still tried and fails too, giving two
  // records for the same line, load first.
  EXPECT_EQ(collection.read("update/Errors01.zom"),
            record(2, "TITLE: Could not load sidtune file.", kResolved) +
                record(2, "TITLE: Could not save sidtune file.", kResolved));
  EXPECT_EQ(collection.read(kTune), "just some text, not a tune");
}

TEST(TuneCommandsTest, PackedTuneIsSavedUnpacked) {
  Collection collection;
  SidImage tune = threeSongs();
  collection.write(kTune, packPP20(tune.bytes(), 4));
  collection.script(1, item("TITLE", "Unpacked\n"));
  EXPECT_EQ(collection.run().status, 0);
  SidImage expected = tune;
  expected.name = "Unpacked";
  // Comparing all bytes shows that the packing is gone and that nothing but the name has changed.
  EXPECT_EQ(collection.read(kTune), expected.bytes());
}

TEST(TuneCommandsTest, BlankCreditsLinesAcceptedInTheUpdateFrom23To24) {
  Collection collection("2.3");
  collection.write(kTune, threeSongs().bytes());
  collection.script(1, "#PreviousVersion: 2.3\n#ResultingVersion: 2.4\n" + item("CREDITS", "*\n\n*\n") +
                           item("TITLE", "\n"));
  collection.run();
  EXPECT_EQ(collection.read("update/Errors01.zom"), record(10, "TITLE: Premature end of update script?", kResolved));
  // The accepted blank line empties the author; keeping the old one takes a *.
  EXPECT_EQ(decodeSidFile(collection.read(kTune)).author, "");
}

}  // namespace
}  // namespace zoma::testing

/*
 * Builds SID files in memory, loads them through mySidTune and checks which headers are accepted,
 * how fields are decoded and what saveToFile writes back. A test edits a SidImage, load() stores
 * its bytes as a real file and constructs the tune from it, and saved() writes the tune out so
 * that decodeSidFile can take the result apart. Both helpers draw names from one counter, because
 * saved() does not allow overwriting and a test may save the same tune several times.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fs/disk.h"
#include "tune/release.h"
#include "testing/sid_image.h"
#include "testing/temp_dir.h"
#include "tune/sid_tune.h"

namespace zoma {
namespace {

using testing::SidImage;

class SidHeaderTest : public ::testing::Test {
 protected:
  // Returns a tune even when the file is refused, so the caller has to look at status before
  // relying on the other fields.
  std::unique_ptr<mySidTune> load(const std::string& bytes) {
    std::string path = dir_ / ("tune" + std::to_string(++count_) + ".sid");
    testing::writeFile(path, bytes);
    return std::make_unique<mySidTune>(systemDisk(), path.c_str(), release_);
  }

  // Saves the tune under a new name and returns the bytes written.
  std::string saved(sidTune& tune) {
    std::string path = dir_ / ("saved" + std::to_string(++count_) + ".sid");
    EXPECT_TRUE(tune.saveToFile(path.c_str(), false)) << tune.statusText;
    return testing::readFile(path);
  }

  testing::TempDir dir_;
  int count_ = 0;
  Release release_ = 0;  // of the tunes that load() makes
};

struct ReaderCase {
  const char* what;
  std::function<void(SidImage&)> edit;
  bool accepted;
  std::size_t cutTo = 0;  // when not 0, the file is cut to this length
};

// The data covers load to load + size - 1, so 0x1000 with size 0x800 ends at 0x17FF. The play
// address must stay 0 because rsidAt() builds on this image and an RSID with a play address is
// refused.
SidImage loadedAt(std::uint16_t load, std::size_t size) {
  SidImage image;
  image.dataLoadAddress = load;
  image.initAddress = load;
  image.playAddress = 0;
  image.data.assign(size, '\xEA');
  return image;
}

SidImage rsidAt(std::uint16_t load, std::size_t size, std::uint16_t init) {
  SidImage image = loadedAt(load, size);
  image.magic = "RSID";
  image.initAddress = init;
  return image;
}

// The data fills pages 0x10 to 0x17. A range runs from start to start + length - 1, so 0x9F with
// length 2 ends at 0xA0.
SidImage withPages(std::uint8_t start, std::uint8_t length) {
  SidImage image = loadedAt(0x1000, 0x800);
  image.startPage = start;
  image.pageLength = length;
  return image;
}

// Limits appear as neighbouring rows. Behind a header of 0x7C bytes, two data bytes make 126,
// which passes, and one makes 125, which does not. RSID data of size 0x100 at 0x1000 ends at
// 0x10FF, so init 0x1100 is refused. Pages 0x17 with length 0x0A take in the last data page, while
// 0x18 with length 9 starts just after it; 0xF0 with length 0x20 would run past 0xFF.
const ReaderCase kReaderCases[] = {
    {"plain PSID v2", [](SidImage&) {}, true},
    {"125 bytes", [](SidImage& s) { s.loadAddress = 0x1000; s.dataLoadAddress.reset(); s.data = "x"; }, false},
    {"126 bytes", [](SidImage& s) { s.loadAddress = 0x1000; s.dataLoadAddress.reset(); s.data = "xy"; }, true},
    {"unknown magic", [](SidImage& s) { s.magic = "PSIX"; }, false},
    {"PSID version 0", [](SidImage& s) { s.version = 0; }, true},
    {"PSID version 1", [](SidImage& s) { s.version = 1; }, true},
    {"PSID version 3", [](SidImage& s) { s.version = 3; }, false},
    {"RSID version 1", [](SidImage& s) { s = SidImage::rsid(); s.version = 1; }, false},
    {"RSID version 2", [](SidImage& s) { s = SidImage::rsid(); }, true},
    {"RSID version 3", [](SidImage& s) { s = SidImage::rsid(); s.version = 3; }, false},
    {"RSID load address in header",
     [](SidImage& s) { s = SidImage::rsid(); s.loadAddress = 0x1000; s.dataLoadAddress.reset(); }, false},
    {"RSID play address", [](SidImage& s) { s = SidImage::rsid(); s.playAddress = 0x1003; }, false},
    {"RSID speed word", [](SidImage& s) { s = SidImage::rsid(); s.speed = 1; }, false},
    {"RSID PlaySID flag", [](SidImage& s) { s = SidImage::rsid(); s.flags = 0x02; }, false},
    {"RSID loaded at 0x07E7", [](SidImage& s) { s = rsidAt(0x07E7, 0x100, 0x0800); }, false},
    {"RSID loaded at 0x07E8", [](SidImage& s) { s = rsidAt(0x07E8, 0x100, 0x0800); }, true},
    {"RSID init in 0xC000-0xCFFF", [](SidImage& s) { s = rsidAt(0xC000, 0x100, 0xC010); }, true},
    {"RSID init at 0xA000 inside data", [](SidImage& s) { s = rsidAt(0x9F00, 0x200, 0xA000); }, false},
    {"RSID init at 0xD000 inside data", [](SidImage& s) { s = rsidAt(0xCF00, 0x200, 0xD000); }, false},
    {"RSID init at last data byte", [](SidImage& s) { s = rsidAt(0x1000, 0x100, 0x10FF); }, true},
    {"RSID init one byte past data", [](SidImage& s) { s = rsidAt(0x1000, 0x100, 0x1100); }, false},
    {"RSID init below load address", [](SidImage& s) { s = rsidAt(0x1000, 0x100, 0x0FFF); }, false},
    {"PSID init in I/O area", [](SidImage& s) { s.initAddress = 0xD000; }, true},
    {"pages FF,05", [](SidImage& s) { s = withPages(0xFF, 0x05); }, true},
    {"pages 40,00", [](SidImage& s) { s = withPages(0x40, 0x00); }, true},
    {"pages 03,01", [](SidImage& s) { s = withPages(0x03, 0x01); }, false},
    {"pages 04,01", [](SidImage& s) { s = withPages(0x04, 0x01); }, true},
    {"pages 9F-A0", [](SidImage& s) { s = withPages(0x9F, 0x02); }, false},
    {"pages A0-A0", [](SidImage& s) { s = withPages(0xA0, 0x01); }, false},
    {"pages C0-CF", [](SidImage& s) { s = withPages(0xC0, 0x10); }, true},
    {"pages C8-D0", [](SidImage& s) { s = withPages(0xC8, 0x09); }, false},
    {"pages D0-D0", [](SidImage& s) { s = withPages(0xD0, 0x01); }, false},
    {"pages F0,20 wrapping", [](SidImage& s) { s = withPages(0xF0, 0x20); }, false},
    {"pages 10-10 on the first data page", [](SidImage& s) { s = withPages(0x10, 0x01); }, false},
    {"pages 17-20 on the last data page", [](SidImage& s) { s = withPages(0x17, 0x0A); }, false},
    {"pages 18-20 past the data", [](SidImage& s) { s = withPages(0x18, 0x09); }, true},
    {"pages 12-14 inside the data", [](SidImage& s) { s = withPages(0x12, 0x03); }, true},
    {"pages of a version 1 file are not read",
     [](SidImage& s) { s.version = 1; s.startPage = 0x03; s.pageLength = 1; }, true},
    {"data offset past the end", [](SidImage& s) { s.dataOffset = 0x200; }, false, 0x180},
    {"one byte for the load address",
     [](SidImage& s) { s.dataLoadAddress.reset(); s.data = "x"; s.dataOffset = 0x7D; }, false},
    {"data offset at the end, load address in header",
     [](SidImage& s) { s.loadAddress = 0x1000; s.dataLoadAddress.reset(); s.data.clear(); s.dataOffset = 0x80; }, true},
    {"short v1 header at offset 0x76", [](SidImage& s) { s.version = 1; s.dataOffset = 0x76; }, true},
};

TEST_F(SidHeaderTest, ReaderAcceptsAndRejectsByTheFormatRules) {
  for (const ReaderCase& c : kReaderCases) {
    SCOPED_TRACE(c.what);
    SidImage image;
    c.edit(image);
    std::string bytes = image.bytes();
    // The cut comes after the header is built, so the header still names offset 0x200 in a file of
    // 0x180 bytes.
    if (c.cutTo != 0) bytes.resize(c.cutTo);
    auto tune = load(bytes);
    EXPECT_EQ(tune->status, c.accepted);
    EXPECT_STREQ(tune->statusText, c.accepted ? "No errors" : "ERROR: Could not determine file format");
    if (!c.accepted) {
      EXPECT_STREQ(tune->formatText, "N/A");
    } else {
      // Equality is allowed: with the load address in the header and the data offset at the end, a
      // file is accepted with no data at all.
      EXPECT_LE(tune->dataStart, tune->imageLength);
      EXPECT_EQ(tune->dataLength, tune->imageLength - tune->dataStart);
    }
  }
}

TEST_F(SidHeaderTest, FormatTextFollowsTheMagic) {
  EXPECT_STREQ(load(SidImage().bytes())->formatText, "PlaySID one-file format (PSID)");
  auto rsid = load(SidImage::rsid().bytes());
  EXPECT_STREQ(rsid->formatText, "Real C64 one-file format (RSID)");
  EXPECT_EQ(rsid->compatibility, 2);
}

TEST_F(SidHeaderTest, InitAddressZeroBecomesTheLoadAddress) {
  SidImage psid = loadedAt(0x2000, 0x100);
  psid.initAddress = 0;
  EXPECT_EQ(load(psid.bytes())->initAddress, 0x2000);
  // The zero has to be replaced before the init range is checked, since 0 lies below the data at
  // 0x0900 and would be refused.
  auto rsid = load(rsidAt(0x0900, 0x100, 0).bytes());
  ASSERT_TRUE(rsid->status);
  EXPECT_EQ(rsid->initAddress, 0x0900);
}

TEST_F(SidHeaderTest, LoadAddressComesFromHeaderOrDataPart) {
  SidImage inHeader = loadedAt(0, 4);
  inHeader.loadAddress = 0x3000;
  inHeader.dataLoadAddress.reset();
  inHeader.data = "ABCD";
  auto a = load(inHeader.bytes());
  ASSERT_TRUE(a->status);
  EXPECT_EQ(a->loadAddress, 0x3000);
  EXPECT_EQ(a->dataStart, 0x7Cu);
  EXPECT_EQ(a->dataLength, 4u);

  auto b = load(loadedAt(0x4321, 4).bytes());
  ASSERT_TRUE(b->status);
  EXPECT_EQ(b->loadAddress, 0x4321);
  // With 0 in the header, the two bytes at the data offset are the load address and do not count
  // as data, hence 0x7C + 2.
  EXPECT_EQ(b->dataStart, 0x7Eu);
  EXPECT_EQ(b->dataLength, 4u);
}

// A start of 0xFF stays but loses its length, and a length of 0 clears the start, so both forms
// end with length 0.
TEST_F(SidHeaderTest, PageRuleNormalisesTheEmptyRanges) {
  auto none = load(withPages(0xFF, 0x05).bytes());
  EXPECT_EQ(none->startPage, 0xFF);
  EXPECT_EQ(none->pageLength, 0);
  auto empty = load(withPages(0x40, 0x00).bytes());
  EXPECT_EQ(empty->startPage, 0);
  EXPECT_EQ(empty->pageLength, 0);
}

// Bit 0 is the player, bit 1 the compatibility, bits 2-3 the clock and bits 4-5 the model. 0x001C
// has bits 2, 3 and 4 set and gives clock 3, model 1. In 0x0005 the clock bits hold 1, but the set
// player bit turns the result into 3.
TEST_F(SidHeaderTest, FlagsDecodeIntoPlayerCompatibilityClockAndModel) {
  struct {
    std::uint16_t version, flags;
    bool musPlayer;
    int compatibility, clock, sidModel;
  } cases[] = {
      {2, 0x0005, true, 0, 3, 0},   // built-in player reads as clock "either"
      {2, 0x0002, false, 1, 0, 0},  // PlaySID-specific
      {2, 0x0004, false, 0, 1, 0},  // PAL
      {2, 0x0028, false, 0, 2, 2},  // NTSC, 8580
      {2, 0x001C, false, 0, 3, 1},  // either, 6581
      {2, 0xFFC0, false, 0, 0, 0},  // bits 6-15 are not read
      {1, 0x003F, false, 0, 0, 0},  // version 1 has no flags
      {0, 0x003F, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "version " << c.version << " flags " << c.flags);
    SidImage image;
    image.version = c.version;
    image.flags = c.flags;
    image.startPage = 0x40;
    image.pageLength = 0x02;
    auto tune = load(image.bytes());
    ASSERT_TRUE(tune->status);
    EXPECT_EQ(tune->musPlayer, c.musPlayer);
    EXPECT_EQ(tune->compatibility, c.compatibility);
    EXPECT_EQ(tune->clock, c.clock);
    EXPECT_EQ(tune->sidModel, c.sidModel);
    EXPECT_EQ(tune->startPage, c.version >= 2 ? 0x40 : 0);
    EXPECT_EQ(tune->pageLength, c.version >= 2 ? 0x02 : 0);
  }
}

TEST_F(SidHeaderTest, TextFieldsHoldAtMost31Characters) {
  SidImage image;
  image.name = std::string(32, 'N');
  image.author = "Author";
  image.released = std::string(31, 'R');
  auto tune = load(image.bytes());
  ASSERT_TRUE(tune->status);
  EXPECT_EQ(std::string(tune->creditStrings[0]), std::string(31, 'N'));
  EXPECT_STREQ(tune->creditStrings[1], "Author");
  EXPECT_EQ(std::string(tune->creditStrings[2]), std::string(31, 'R'));

  // This writes 81 bytes including the terminator, so creditStrings[0] has to be at least that
  // long. The limit of 31 applies again on saving.
  std::strcpy(tune->creditStrings[0], std::string(80, 'x').c_str());
  testing::SidFileFields out = testing::decodeSidFile(saved(*tune));
  EXPECT_EQ(out.name, std::string(31, 'x'));
  EXPECT_EQ(out.released, std::string(31, 'R'));
}

TEST_F(SidHeaderTest, SpeedBitsRepeatEvery32Songs) {
  SidImage image;
  image.songs = 40;
  image.speed = 1;
  auto tune = load(image.bytes());
  ASSERT_TRUE(tune->status);
  // Bit 0 stands for entries 0 and 32 in a tune of 40 songs. Entry 64 would share the bit but lies
  // past the last song, so it stays 0. Saving folds the table back into the one bit.
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tune->speedTable[i], (i == 0 || i == 32) ? 60 : 0);
  }
  EXPECT_EQ(testing::decodeSidFile(saved(*tune)).speed, 1u);
}

TEST_F(SidHeaderTest, SetSpeedBitsCoversOnlyTheTunesSongs) {
  SidImage image;
  image.songs = 3;
  auto tune = load(image.bytes());
  tune->speedTable[3] = 60;
  // With three songs, bits 0 to 2 of 0x1F are applied and bits 3 and 4 are dropped. Saving stops
  // at the same place: entry 3 still holds 60, yet the saved word is 7.
  tune->setSpeedBits(0x1F);
  EXPECT_EQ(tune->speedTable[0], 60);
  EXPECT_EQ(tune->speedTable[2], 60);
  EXPECT_EQ(tune->speedTable[3], 60);  // beyond the songs: left as it was
  EXPECT_EQ(tune->speedTable[4], 0);
  EXPECT_EQ(testing::decodeSidFile(saved(*tune)).speed, 7u);
}

TEST_F(SidHeaderTest, RsidSongsAreAllCiaTimedAndSavedWithoutPlayOrSpeed) {
  SidImage image = rsidAt(0x0900, 0x100, 0x0900);
  image.songs = 3;
  auto tune = load(image.bytes());
  ASSERT_TRUE(tune->status);
  EXPECT_EQ(tune->speedTable[0], 60);
  EXPECT_EQ(tune->speedTable[2], 60);
  // Set by hand to show that saving writes 0 anyway. The speed word is 0 too, although the table
  // holds 60; an RSID with either one set would be refused on the next load.
  tune->playAddress = 0x1234;
  testing::SidFileFields out = testing::decodeSidFile(saved(*tune));
  EXPECT_EQ(out.magic, "RSID");
  EXPECT_EQ(out.playAddress, 0);
  EXPECT_EQ(out.speed, 0u);
  EXPECT_EQ(out.initAddress, 0x0900);
  EXPECT_EQ(out.dataLoadAddress, 0x0900);
}

TEST_F(SidHeaderTest, OldVersionsAreSavedAsVersion2) {
  for (std::uint16_t version : {0, 1}) {
    SCOPED_TRACE(version);
    SidImage image = loadedAt(0x1000, 16);
    image.version = version;
    // 0x76 is where the header ends without flags and pages. Saving adds those 6 bytes, giving
    // 0x7C, and moves the load address in front of the data, which accounts for the extra 2 in the
    // size below.
    image.dataOffset = 0x76;
    image.loadAddress = 0x1000;
    image.dataLoadAddress.reset();
    auto tune = load(image.bytes());
    ASSERT_TRUE(tune->status);
    std::string bytes = saved(*tune);
    testing::SidFileFields out = testing::decodeSidFile(bytes);
    EXPECT_EQ(out.version, 2);
    EXPECT_EQ(out.dataOffset, 0x7C);
    EXPECT_EQ(out.loadAddress, 0);
    EXPECT_EQ(out.dataLoadAddress, 0x1000);
    EXPECT_EQ(out.data, image.data);
    EXPECT_EQ(bytes.size(), 0x7Cu + 2 + 16);
  }
}

TEST_F(SidHeaderTest, FlagsAndPagesAreSavedOnlyFromRelease39On) {
  SidImage image = withPages(0x40, 0x02);
  image.flags = 0x0005;  // built-in player, PAL: reads as clock 3
  auto tune = load(image.bytes());
  ASSERT_TRUE(tune->status);
  tune->sidModel = 2;
  // From release 39 on, 0x002D is the player bit 0x01, clock 3 as 0x0C and model 2 as 0x20. Below
  // 39 just the player bit is left and the pages are written as 0.
  struct {
    Release release;
    std::uint16_t flags;
    std::uint8_t startPage, pageLength;
  } cases[] = {{0, 0x0001, 0, 0}, {38, 0x0001, 0, 0}, {39, 0x002D, 0x40, 0x02}, {52, 0x002D, 0x40, 0x02}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    tune->collectionRelease = c.release;
    testing::SidFileFields out = testing::decodeSidFile(saved(*tune));
    EXPECT_EQ(out.flags, c.flags);
    EXPECT_EQ(out.startPage, c.startPage);
    EXPECT_EQ(out.pageLength, c.pageLength);
  }
  // Clearing the player leaves the clock at 3, so compatibility 0x02 joins 0x0C and 0x20 to give
  // 0x2E.
  tune->collectionRelease = 39;
  tune->musPlayer = false;
  tune->compatibility = 1;
  EXPECT_EQ(testing::decodeSidFile(saved(*tune)).flags, 0x002E);
}

TEST_F(SidHeaderTest, SavedFileMatchesTheGoldenImage) {
  // Has to be set before load(), which hands it to the constructor; at 52 the flags and pages are
  // written.
  release_ = 52;
  SidImage image = loadedAt(0x1000, 4);
  image.data = "\x01\x02\x03\x04";
  image.initAddress = 0x1001;
  image.playAddress = 0x1003;
  image.songs = 2;
  image.startSong = 2;
  image.speed = 2;
  image.name = "Tune";
  image.author = "Someone";
  image.released = "1988 Label";
  image.flags = 0x14;  // PAL, 6581
  image.startPage = 0xC0;
  image.pageLength = 0x01;
  image.reserved = 0xABCD;  // not kept
  auto tune = load(image.bytes());
  ASSERT_TRUE(tune->status);

  // The explicit lengths keep the zero bytes, at which a plain literal would end. Header numbers
  // are big-endian: 22 bytes, then three text fields of 32, then 6 bytes of flags, pages and
  // zeroed reserved word, 0x7C in all. The load address behind them is little-endian, so 0x1000 is
  // 00 10.
  std::string golden = std::string("PSID\x00\x02\x00\x7C\x00\x00\x10\x01\x10\x03\x00\x02\x00\x02\x00\x00\x00\x02", 22) +
                       std::string("Tune") + std::string(28, '\0') +
                       std::string("Someone") + std::string(25, '\0') +
                       std::string("1988 Label") + std::string(22, '\0') +
                       std::string("\x00\x14\xC0\x01\x00\x00", 6) +
                       std::string("\x00\x10\x01\x02\x03\x04", 6);
  EXPECT_EQ(saved(*tune), golden);
}

}  // namespace
}  // namespace zoma

#include "tune/pp_decompress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/pp20_encoder.h"
#include "testing/temp_dir.h"

namespace zoma {
namespace {

const char* const kNotPacked = "Not compressed with PowerPacker (PP20)";
const char* const kUnknownTable = "PowerPacker: Unrecognized compression method";
const char* const kCorrupt = "PowerPacker: Packed data is corrupt";
const char* const kLevelTexts[5] = {
    "PowerPacker: fast compression", "PowerPacker: mediocre compression",
    "PowerPacker: good compression", "PowerPacker: very good compression",
    "PowerPacker: best compression"};

// "50 50 32 30" -> the four bytes.
std::string hex(const std::string& text) {
  std::string bytes;
  std::istringstream in(text);
  unsigned value;
  while (in >> std::hex >> value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

struct Outcome {
  bool ok = false;
  bool compressed = false;
  std::uint32_t size = 0;
  std::string status;
  std::string output;  // only after a true result
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "ok=" << o.ok << " compressed=" << o.compressed << " size=" << o.size
             << " status=\"" << o.status << "\"";
}

Outcome decode(const std::string& file) {
  std::istringstream in(file);
  std::uint8_t* buffer = nullptr;
  Outcome o;
  o.ok = ppDecompress(in, buffer);
  o.compressed = ppIsCompressed();
  o.size = ppDecompressedSize();
  o.status = ppStatusText() != nullptr ? ppStatusText() : "(none)";
  if (o.ok) o.output.assign(reinterpret_cast<const char*>(buffer), o.size);
  delete[] buffer;
  return o;
}

void expectDecodes(const std::string& file, const std::string& expected, const char* status) {
  Outcome o = decode(file);
  EXPECT_TRUE(o.ok) << o;
  EXPECT_TRUE(o.compressed);
  EXPECT_EQ(o.size, expected.size());
  EXPECT_EQ(o.status, status);
  EXPECT_EQ(o.output, expected);
}

void expectRefused(const std::string& file, const char* status, bool compressed, std::uint32_t size) {
  Outcome o = decode(file);
  EXPECT_FALSE(o.ok) << o;
  EXPECT_EQ(o.status, status);
  EXPECT_EQ(o.compressed, compressed);
  EXPECT_EQ(o.size, size);
}

const std::string kWorkedExample = hex("50 50 32 30 09 0A 0B 0B 80 0C 12 14 00 00 06 00");

TEST(PpDecompressTest, WorkedExampleEndsWithOverlappingMatch) {
  expectDecodes(kWorkedExample, hex("41 42 41 42 41 42"), "PowerPacker: good compression");
}

TEST(PpDecompressTest, LiteralRunFillsOutputWithAndWithoutSkippedBits) {
  struct Case {
    const char* file;
    const char* why;
  } cases[] = {
      {"50 50 32 30 09 0A 0B 0B 00 04 12 14 00 00 02 00", "skip 0"},
      {"50 50 32 30 09 0A 0B 0B 82 42 80 00 00 00 02 0D", "skip 13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    expectDecodes(hex(c.file), "AB", "PowerPacker: good compression");
  }
}

TEST(PpDecompressTest, EmptyOutputNeedsControlBitOne) {
  // The 12-byte file takes its only word from the table 09 0A 0B 0B, whose lowest
  // bit is 1; skip 31 takes the last bit of the word at 8 and loads the table next.
  expectDecodes(hex("50 50 32 30 09 0A 0B 0B 00 00 00 00"), "", "PowerPacker: good compression");
  expectDecodes(hex("50 50 32 30 09 09 09 09 80 00 00 00 00 00 00 1F"), "",
                "PowerPacker: fast compression");
  // A first bit of 0 asks for a literal with nothing left to write.
  expectRefused(hex("50 50 32 30 09 0A 0B 0B 00 00 00 00 00 00 00 00"), kCorrupt, true, 0);
}

TEST(PpDecompressTest, ShortOrForeignFilesAreRefused) {
  struct Case {
    std::string file;
    const char* status;
    bool compressed;
    std::uint32_t size;
  } cases[] = {
      {"", kNotPacked, false, 0},
      {"PP2", kNotPacked, false, 0},
      {"PP21\x09\x0A\x0B\x0B\0\0\0\0", kNotPacked, false, 0},
      {"pp20\x09\x0A\x0B\x0B\0\0\0\0", kNotPacked, false, 0},
      {"PP20", kUnknownTable, false, 0},
      {"PP20\x09\x0A\x0B", kUnknownTable, false, 0},
      {hex("50 50 32 30 09 0A 0C 0E 80 0C 12 14 00 00 06 00"), kUnknownTable, false, 0},
      {hex("50 50 32 30 00 00 00 00 80 0C 12 14 00 00 06 00"), kUnknownTable, false, 0},
      // 8 bytes: the table doubles as the trailer (size 090A0B, skip 11) and the
      // stream runs out inside the magic.
      {hex("50 50 32 30 09 0A 0B 0B"), kCorrupt, true, 0x090A0B},
      // A skip count of 32 or more never comes from the packer.
      {hex("50 50 32 30 09 0A 0B 0B 61 62 63"), kCorrupt, true, 0x0B6162},
      {hex("50 50 32 30 09 0A 0B 0B 80 0C 12 14 00 00 06 20"), kCorrupt, true, 6},
      // The trailer overlaps the table and the stream soon runs out in the magic.
      {hex("50 50 32 30 09 0A 0B 0B 00 00 06"), kCorrupt, true, 0x0B0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.file));
    expectRefused(c.file, c.status, c.compressed, c.size);
  }
}

TEST(PpDecompressTest, MatchReachingBeyondOutputIsCorrupt) {
  // The worked example with offset 2 in place of 1: its first byte would come from
  // index 6, one past the end.
  expectRefused(hex("50 50 32 30 09 0A 0B 0B 40 0C 12 14 00 00 06 00"), kCorrupt, true, 6);
  // One literal and a match of three; with the size cut to 3 the match is longer
  // than what is left to write.
  std::string longMatch = zoma::testing::packPP20("AAAA", 2);
  ASSERT_EQ(decode(longMatch).output, "AAAA");
  expectRefused(longMatch.substr(0, longMatch.size() - 4) + hex("00 00 03 00"), kCorrupt, true, 3);
}

TEST(PpDecompressTest, EagerRefillMayTakeTableAndMagicButNotBeforeStart) {
  // Control 0, c = 3 + 0: four literals, the bits of the table word; the load after
  // them takes the magic at offset 0.
  expectDecodes(hex("50 50 32 30 09 0A 0B 0B 30 00 00 00 00 00 04 1B"), hex("90 50 D0 D0"),
                "PowerPacker: good compression");
  // Size 17: words at 9, 5 and 1; two literals in the first word, four from the
  // word at 5, and the load after them takes offset 1.
  expectDecodes(hex("50 50 32 30 09 0A 0B 0B 00 42 82 70 00 00 00 06 0B"),
                hex("50 D0 D0 00 42 41"), "PowerPacker: good compression");
  // c = 3 + 3 + 1: eight literals use up the magic word too; the output is then
  // full, but the load after the last bit would start at -4.
  expectRefused(hex("50 50 32 30 09 0A 0B 0B BC 00 00 00 00 00 08 19"), kCorrupt, true, 8);
}

TEST(PpDecompressTest, SecondCallReplacesStateAndReleasesFirstArray) {
  std::uint8_t* buffer = nullptr;
  std::istringstream first(kWorkedExample);
  ASSERT_TRUE(ppDecompress(first, buffer));
  std::uint8_t* handedOver = buffer;
  ASSERT_NE(handedOver, nullptr);

  // Calls that stop before the output is allocated leave the array alone.
  std::istringstream plain("PSID plain tune data");
  EXPECT_FALSE(ppDecompress(plain, buffer));
  EXPECT_FALSE(ppIsCompressed());
  EXPECT_EQ(ppDecompressedSize(), 0u);
  EXPECT_STREQ(ppStatusText(), kNotPacked);
  EXPECT_EQ(buffer, handedOver);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "ABABAB");
  std::istringstream unknown(hex("50 50 32 30 09 0A 0C 0E 80 0C 12 14 00 00 06 00"));
  EXPECT_FALSE(ppDecompress(unknown, buffer));
  EXPECT_EQ(buffer, handedOver);
  EXPECT_STREQ(ppStatusText(), kUnknownTable);

  // Damaged data: the first array is released and a new one handed over.
  std::istringstream damaged(hex("50 50 32 30 09 0A 0B 0B C0 0C 12 14 00 00 06 00"));
  EXPECT_FALSE(ppDecompress(damaged, buffer));
  EXPECT_TRUE(ppIsCompressed());
  EXPECT_EQ(ppDecompressedSize(), 6u);
  EXPECT_STREQ(ppStatusText(), kCorrupt);
  ASSERT_NE(buffer, nullptr);

  std::istringstream second(hex("50 50 32 30 09 0A 0B 0B 82 42 80 00 00 00 02 0D"));
  EXPECT_TRUE(ppDecompress(second, buffer));
  EXPECT_EQ(ppDecompressedSize(), 2u);
  EXPECT_STREQ(ppStatusText(), "PowerPacker: good compression");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "AB");
  delete[] buffer;
}

TEST(PpDecompressTest, ReadsWholeFileWhateverTheStreamPosition) {
  zoma::testing::TempDir dir;
  std::string path = dir / "packed.sid";
  zoma::testing::writeFile(path, kWorkedExample);
  std::ifstream in(path, std::ios::binary);
  char past[64];
  in.read(past, sizeof past);  // leaves the stream at its end, failed
  ASSERT_TRUE(in.eof());
  std::uint8_t* buffer = nullptr;
  EXPECT_TRUE(ppDecompress(in, buffer));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), ppDecompressedSize()), "ABABAB");
  delete[] buffer;
}

}  // namespace
}  // namespace zoma

#include "tune/pp_decompress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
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

// Bytes that pack like a tune: repeated phrases at near and far distances, runs of
// one value, and stretches of noise.
std::string tuneLike(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::string data;
  while (data.size() < size) {
    std::size_t kind = below(4);
    if (kind == 0 || data.size() < 16) {
      for (std::size_t n = 1 + below(24); n > 0; --n) data.push_back(static_cast<char>(random()));
    } else if (kind == 1) {
      data.append(1 + below(300), static_cast<char>(below(3) * 0x60));
    } else {
      std::size_t distance = 1 + below(std::min<std::size_t>(data.size(), below(2) ? 120 : 9000));
      for (std::size_t n = 2 + below(kind == 2 ? 4 : 60); n > 0; --n) {
        data.push_back(data[data.size() - distance]);
      }
    }
  }
  data.resize(size);
  return data;
}

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

struct Sample {
  const char* name;
  std::string data;
};

std::vector<Sample> samples() {
  return {
      {"one byte", "x"},
      {"pair", "AB"},
      {"ends with match", "ABABABABAB"},
      {"tune-like 200 KiB", tuneLike(200 * 1024, 1)},
      {"random 128 KiB", randomBytes(128 * 1024, 2)},
      {"zeros 1 MiB", std::string(1 << 20, '\0')},
  };
}

TEST(PpDecompressTest, RoundTripsThroughEveryTableAndSkipCount) {
  const std::vector<Sample> inputs = samples();
  const unsigned skips[] = {0, 1, 13, 31};
  for (int table = 0; table < 5; ++table) {
    zoma::testing::PP20Stats total;
    bool endedWithLiterals = false;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE(std::string(inputs[i].name) + " table " + std::to_string(table));
      zoma::testing::PP20Stats stats;
      std::string packed =
          zoma::testing::packPP20(inputs[i].data, table, skips[i % 4], &stats);
      expectDecodes(packed, inputs[i].data, kLevelTexts[table]);
      for (int kind = 0; kind < 4; ++kind) total.matchesOfKind[kind] += stats.matchesOfKind[kind];
      total.shortOffsetMatches += stats.shortOffsetMatches;
      total.longestMatch = std::max(total.longestMatch, stats.longestMatch);
      total.longestLiteralRun = std::max(total.longestLiteralRun, stats.longestLiteralRun);
      total.endsWithMatch = total.endsWithMatch || stats.endsWithMatch;
      endedWithLiterals = endedWithLiterals || !stats.endsWithMatch;
    }
    // The samples must reach every part of the format, or the round trip proves little.
    SCOPED_TRACE("table " + std::to_string(table));
    for (int kind = 0; kind < 4; ++kind) EXPECT_GT(total.matchesOfKind[kind], 0u) << kind;
    EXPECT_GT(total.shortOffsetMatches, 0u);
    EXPECT_GT(total.longestMatch, 5u + 7u + 7u);
    EXPECT_GT(total.longestLiteralRun, 3u + 3u);
    EXPECT_TRUE(total.endsWithMatch);
    EXPECT_TRUE(endedWithLiterals);
  }
}

// The unpacking rules taken literally, one bit and one byte at a time: the model
// that the unpacker's faster reading and copying must agree with on any file that
// names a known table.
class RulesUnpacker {
 public:
  explicit RulesUnpacker(const std::string& file)
      : bytes_(reinterpret_cast<const unsigned char*>(file.data())), r_(static_cast<long long>(file.size()) - 8) {}

  // The unpacked bytes, or nothing where the data is corrupt.
  std::optional<std::string> unpack() {
    const unsigned char* trailer = bytes_ + r_ + 4;
    std::size_t w = (std::size_t{trailer[0]} << 16) | (trailer[1] << 8) | trailer[2];
    const std::size_t size = w;
    // Left uninitialised: damaged trailers ask for up to 16 MiB, and only bytes
    // already written are ever read.
    std::unique_ptr<char[]> out(new char[size]);
    unsigned skip = trailer[3];
    if (skip >= 32 || !load()) return std::nullopt;
    k_ = 32 - static_cast<int>(skip);
    b_ >>= skip;
    do {
      if (bits(1) == 0) {
        std::size_t c = bits(2);
        for (std::uint32_t x = static_cast<std::uint32_t>(c); x == 3;) c += x = bits(2);
        for (std::size_t i = 0; i <= c; ++i) {
          if (w == 0 || bad_) return std::nullopt;
          out[--w] = static_cast<char>(bits(8));
        }
      }
      if (w > 0) {
        unsigned kind = bits(2);
        unsigned width = bytes_[4 + kind];
        std::size_t length = kind + 2;
        if (kind == 3 && bits(1) == 0) width = 7;
        std::size_t offset = bits(width);
        for (std::uint32_t x = 7; kind == 3 && x == 7;) length += x = bits(3);
        for (std::size_t i = 0; i < length; ++i) {
          if (w == 0 || w + offset >= size || bad_) return std::nullopt;
          --w;
          out[w] = out[w + offset + 1];
        }
      }
      if (bad_) return std::nullopt;
    } while (w > 0);
    return std::string(out.get(), size);
  }

 private:
  bool load() {
    if (r_ < 0) return false;
    const unsigned char* p = bytes_ + r_;
    b_ = (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    return true;
  }

  // After the stream has run out every bit is 0, so the loops above end.
  std::uint32_t bits(unsigned n) {
    std::uint32_t value = 0;
    while (n-- > 0) {
      value = (value << 1) | (b_ & 1u);
      b_ >>= 1;
      if (--k_ == 0) {
        r_ -= 4;
        k_ = 32;
        if (!load()) {
          bad_ = true;
          b_ = 0;
        }
      }
    }
    return value;
  }

  const unsigned char* bytes_;
  long long r_;  // offset of the word loaded last
  std::uint32_t b_ = 0;
  int k_ = 0;
  bool bad_ = false;
};

// The outcome any damaged file may have: unpacked (with the texts of the table it
// now holds and the size its trailer now gives) or refused for the right reason.
void expectCleanOutcome(const std::string& file) {
  Outcome o = decode(file);
  SCOPED_TRACE(::testing::PrintToString(o));
  if (file.size() < 4 || file.compare(0, 4, "PP20") != 0) {
    EXPECT_EQ(o.status, kNotPacked);
    EXPECT_FALSE(o.compressed);
    return;
  }
  int table = -1;
  for (int t = 0; t < 5; ++t) {
    if (file.size() >= 8 && file.compare(4, 4, zoma::testing::pp20Table(t)) == 0) table = t;
  }
  if (table < 0) {
    EXPECT_EQ(o.status, kUnknownTable);
    EXPECT_FALSE(o.compressed);
    return;
  }
  EXPECT_TRUE(o.compressed);
  const auto* trailer = reinterpret_cast<const unsigned char*>(file.data() + file.size() - 4);
  EXPECT_EQ(o.size, (trailer[0] << 16) | (trailer[1] << 8) | trailer[2]);
  EXPECT_EQ(o.status, o.ok ? kLevelTexts[table] : kCorrupt);
  std::optional<std::string> expected = RulesUnpacker(file).unpack();
  EXPECT_EQ(o.ok, expected.has_value());
  if (o.ok) {
    EXPECT_EQ(o.output.size(), o.size);
    EXPECT_TRUE(expected && o.output == *expected) << "unpacked bytes differ from the rules' bytes";
  }
}

TEST(PpDecompressTest, EveryTruncationEndsCleanly) {
  std::string packed = zoma::testing::packPP20(tuneLike(1000, 3), 4, 5);
  for (std::size_t length = 0; length < packed.size(); ++length) {
    SCOPED_TRACE(length);
    expectCleanOutcome(packed.substr(0, length));
  }
  // Most cuts move the trailer into the stream; the few that decode give other bytes.
}

TEST(PpDecompressTest, EverySingleByteDamageEndsCleanly) {
  std::string packed = zoma::testing::packPP20(tuneLike(1500, 4), 4, 9);
  std::size_t unpacked = 0;
  for (std::size_t at = 0; at < packed.size(); ++at) {
    for (unsigned char flip : {0x01, 0x10, 0x80, 0xFF}) {
      SCOPED_TRACE(::testing::Message() << "byte " << at << " xor " << int{flip});
      std::string damaged = packed;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      expectCleanOutcome(damaged);
      unpacked += decode(damaged).ok ? 1 : 0;
    }
  }
  // Flips in literal bytes still unpack: the loop covers both outcomes.
  EXPECT_GT(unpacked, 0u);
}

TEST(PpDecompressTest, DamagedFilesOfEveryTableFollowTheRules) {
  std::mt19937 random(8);
  for (int table = 0; table < 5; ++table) {
    const std::string packed = zoma::testing::packPP20(tuneLike(20000, 10 + table), table, 6u * table);
    std::vector<std::string> damaged;
    // Bytes cut from or put before the lowest words shift where the stream ends.
    for (std::size_t n = 1; n < 8; ++n) {
      damaged.push_back(packed.substr(0, 8) + packed.substr(8 + n));
      damaged.push_back(packed.substr(0, 8) + std::string(n, '\x5A') + packed.substr(8));
    }
    // Changed bytes, half of them among the lowest words, where the stream ends.
    for (int n = 0; n < 150; ++n) {
      std::string file = packed;
      std::size_t at = 8 + random() % (n % 2 == 0 ? 64 : packed.size() - 12);
      file[at] = static_cast<char>(file[at] ^ (1 + random() % 255));
      damaged.push_back(file);
    }
    for (std::size_t i = 0; i < damaged.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "table " << table << " damage " << i);
      expectCleanOutcome(damaged[i]);
    }
  }
}

TEST(PpDecompressTest, MatchesOfEveryShortDistanceRoundTrip) {
  // Distinct bytes below a block of distance bytes and its repetition: the block
  // is unpacked as literals, its repetition as one match that ends where the bytes
  // below begin, so copies of every overlap end near and away from index 0.
  for (std::size_t distance : {1, 2, 3, 7, 8, 9, 16, 17, 100}) {
    for (std::size_t length : {2, 3, 4, 5, 7, 8, 9, 13, 40}) {
      for (std::size_t below : {0, 1, 6, 7, 8}) {
        std::string data;
        for (std::size_t i = 0; i < below; ++i) data.push_back(static_cast<char>(0x20 + i));
        for (std::size_t i = 0; i < distance + length; ++i) data.push_back(static_cast<char>(0x80 + i % distance));
        SCOPED_TRACE(::testing::Message() << "distance " << distance << " length " << length << " below " << below);
        zoma::testing::PP20Stats stats;
        std::string packed = zoma::testing::packPP20(data, 0, 0, &stats);
        std::size_t matches = 0;
        for (std::size_t count : stats.matchesOfKind) matches += count;
        ASSERT_EQ(matches, 1u);
        ASSERT_EQ(stats.longestMatch, length);
        expectDecodes(packed, data, kLevelTexts[0]);
      }
    }
  }
}

bool ancientInstalled() { return std::system("command -v ancient >/dev/null 2>&1") == 0; }

TEST(PpDecompressTest, IndependentUnpackerAgreesWithTestEncoder) {
  if (!ancientInstalled()) GTEST_SKIP() << "the ancient unpacker is not installed";
  zoma::testing::TempDir dir;
  const Sample inputs[] = {
      {"ends with match", "ABABABABAB"},
      {"ends with literals", "xyz"},
      {"tune-like", tuneLike(40000, 5)},
      {"random", randomBytes(5000, 6)},
  };
  for (int table = 0; table < 5; ++table) {
    for (const Sample& input : inputs) {
      SCOPED_TRACE(std::string(input.name) + " table " + std::to_string(table));
      zoma::testing::writeFile(dir / "packed", zoma::testing::packPP20(input.data, table, table * 7));
      std::string command = "ancient decompress '" + (dir / "packed") + "' '" + (dir / "unpacked") +
                            "' >/dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0);
      EXPECT_EQ(zoma::testing::readFile(dir / "unpacked"), input.data);
      std::remove((dir / "unpacked").c_str());
    }
  }
}

}  // namespace
}  // namespace zoma

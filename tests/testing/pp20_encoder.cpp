#include "testing/pp20_encoder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zoma::testing {
namespace {

constexpr unsigned char kWidths[5][4] = {
    {9, 9, 9, 9}, {9, 10, 10, 10}, {9, 10, 11, 11}, {9, 10, 12, 12}, {9, 10, 12, 13}};

constexpr std::size_t kMaxChain = 48;        // candidates tried per position
constexpr std::size_t kMaxLength = 1 << 16;  // keeps matching of long runs cheap

// The unpacker writes its output from the last byte to the first, so the encoder
// works on the data reversed: there every match copies from bytes produced
// earlier, distance places back, as in an ordinary LZ77 parse.
struct Token {
  bool isMatch;
  std::size_t start;     // literal: index of the first byte in the reversed data
  std::size_t length;    // bytes produced
  std::size_t distance;  // match: offset + 1
};

// Bits in the order the unpacker takes them; numbers most significant bit first.
class BitSink {
 public:
  void put(std::uint32_t value, unsigned width) {
    while (width-- > 0) bits_.push_back(((value >> width) & 1u) != 0);
  }
  const std::vector<bool>& bits() const { return bits_; }

 private:
  std::vector<bool> bits_;
};

// Greedy longest-match parse with hash chains on byte pairs.
class Parser {
 public:
  Parser(const std::string& reversed, const unsigned char* widths)
      : data_(reversed), widths_(widths), head_(1 << 16, kNone), previous_(reversed.size(), kNone) {}

  std::vector<Token> parse() {
    std::vector<Token> tokens;
    std::size_t j = 0;
    while (j < data_.size()) {
      Token match = bestMatch(j);
      if (match.length == 0) {
        if (tokens.empty() || tokens.back().isMatch) tokens.push_back({false, j, 0, 0});
        ++tokens.back().length;
        match.length = 1;
      } else {
        tokens.push_back(match);
      }
      for (std::size_t end = j + match.length; j < end; ++j) insert(j);
    }
    return tokens;
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;

  std::size_t key(std::size_t j) const {
    return static_cast<unsigned char>(data_[j]) << 8 | static_cast<unsigned char>(data_[j + 1]);
  }

  void insert(std::size_t j) {
    if (j + 1 >= data_.size()) return;
    previous_[j] = head_[key(j)];
    head_[key(j)] = j;
  }

  // The longest length a match at distance can use, given each kind's offset width.
  std::size_t usable(std::size_t length, std::size_t distance) const {
    auto fits = [&](int kind) { return distance - 1 < (std::size_t{1} << widths_[kind]); };
    if (length >= 5 && fits(3)) return length;
    if (length >= 4 && fits(2)) return 4;
    if (length >= 3 && fits(1)) return 3;
    if (length >= 2 && fits(0)) return 2;
    return 0;
  }

  Token bestMatch(std::size_t j) const {
    Token best{true, j, 0, 0};
    if (j + 1 >= data_.size()) return best;
    std::size_t limit = std::min(kMaxLength, data_.size() - j);
    std::size_t tries = 0;
    for (std::size_t c = head_[key(j)]; c != kNone && tries < kMaxChain; c = previous_[c], ++tries) {
      std::size_t distance = j - c;
      if (distance - 1 >= (std::size_t{1} << widths_[3])) break;
      std::size_t length = 0;
      while (length < limit && data_[c + length] == data_[j + length]) ++length;
      std::size_t use = usable(length, distance);
      if (use > best.length) best = {true, j, use, distance};
      if (best.length == limit) break;  // nothing longer exists
    }
    return best;
  }

  const std::string& data_;
  const unsigned char* widths_;
  std::vector<std::size_t> head_;
  std::vector<std::size_t> previous_;
};

void putLiterals(BitSink& sink, const std::string& reversed, const Token& run) {
  std::size_t count = run.length - 1;
  for (; count >= 3; count -= 3) sink.put(3, 2);
  sink.put(static_cast<std::uint32_t>(count), 2);
  for (std::size_t i = 0; i < run.length; ++i) {
    sink.put(static_cast<unsigned char>(reversed[run.start + i]), 8);
  }
}

void putMatch(BitSink& sink, const unsigned char* widths, const Token& match, PP20Stats& stats) {
  unsigned kind = static_cast<unsigned>(std::min<std::size_t>(match.length, 5) - 2);
  auto offset = static_cast<std::uint32_t>(match.distance - 1);
  sink.put(kind, 2);
  ++stats.matchesOfKind[kind];
  stats.longestMatch = std::max(stats.longestMatch, match.length);
  if (kind < 3) {
    sink.put(offset, widths[kind]);
    return;
  }
  bool shortOffset = offset < 128;
  sink.put(shortOffset ? 0 : 1, 1);
  sink.put(offset, shortOffset ? 7 : widths[3]);
  stats.shortOffsetMatches += shortOffset ? 1 : 0;
  std::size_t extra = match.length - 5;
  for (; extra >= 7; extra -= 7) sink.put(7, 3);
  sink.put(static_cast<std::uint32_t>(extra), 3);
}

// A literal run is always followed by a match unless it completes the output; a
// match that is not preceded by literals gets a 1 control bit.
BitSink encodeTokens(const std::vector<Token>& tokens, const std::string& reversed,
                     const unsigned char* widths, PP20Stats& stats) {
  BitSink sink;
  if (tokens.empty()) sink.put(1, 1);  // empty output: one control bit ends it
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    if (!token.isMatch) {
      sink.put(0, 1);
      putLiterals(sink, reversed, token);
      ++stats.literalRuns;
      stats.longestLiteralRun = std::max(stats.longestLiteralRun, token.length);
      continue;
    }
    if (i == 0 || tokens[i - 1].isMatch) sink.put(1, 1);
    putMatch(sink, widths, token, stats);
  }
  stats.endsWithMatch = !tokens.empty() && tokens.back().isMatch;
  if (stats.endsWithMatch) sink.put(1, 1);
  return sink;
}

void appendBigEndian(std::string& out, std::uint32_t value, int bytes) {
  while (bytes-- > 0) out.push_back(static_cast<char>((value >> (8 * bytes)) & 0xFF));
}

// Word 0, the first one taken, lies just before the trailer; each word gives its
// bits lowest first, after skipBits unused ones in word 0.
std::string layOut(const std::vector<bool>& bits, int table, unsigned skipBits, std::size_t size) {
  std::size_t total = skipBits + bits.size();
  std::vector<std::uint32_t> words((total + 31) / 32, 0);
  for (std::size_t t = 0; t < bits.size(); ++t) {
    std::size_t g = skipBits + t;
    if (bits[t]) words[g / 32] |= std::uint32_t{1} << (g % 32);
  }
  std::string out = "PP20" + pp20Table(table);
  for (std::size_t i = words.size(); i-- > 0;) appendBigEndian(out, words[i], 4);
  appendBigEndian(out, static_cast<std::uint32_t>(size), 3);
  out.push_back(static_cast<char>(skipBits));
  return out;
}

}  // namespace

std::string pp20Table(int table) {
  if (table < 0 || table > 4) return std::string();
  return std::string(reinterpret_cast<const char*>(kWidths[table]), 4);
}

std::string packPP20(const std::string& data, int table, unsigned skipBits, PP20Stats* stats) {
  if (table < 0 || table > 4 || skipBits > 31 || data.size() > 0xFFFFFF) return std::string();
  std::string reversed(data.rbegin(), data.rend());
  std::vector<Token> tokens = Parser(reversed, kWidths[table]).parse();
  PP20Stats local;
  PP20Stats& used = stats != nullptr ? *stats : local;
  used = PP20Stats{};
  BitSink sink = encodeTokens(tokens, reversed, kWidths[table], used);
  return layOut(sink.bits(), table, skipBits, data.size());
}

}  // namespace zoma::testing

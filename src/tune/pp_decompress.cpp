#include "tune/pp_decompress.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <istream>
#include <memory>
#include <new>

namespace zoma {
namespace {

constexpr char kMagic[4] = {'P', 'P', '2', '0'};

// The efficiency tables written by the packer, one per compression level: the
// offset widths in bits of match kinds 0 to 3. Any other table is refused whole,
// even when its widths would be usable.
struct EfficiencyTable {
  std::uint8_t widths[4];
  const char* text;
};
constexpr EfficiencyTable kTables[] = {
    {{9, 9, 9, 9}, "PowerPacker: fast compression"},
    {{9, 10, 10, 10}, "PowerPacker: mediocre compression"},
    {{9, 10, 11, 11}, "PowerPacker: good compression"},
    {{9, 10, 12, 12}, "PowerPacker: very good compression"},
    {{9, 10, 12, 13}, "PowerPacker: best compression"},
};

constexpr const char* kTextNotPacked = "Not compressed with PowerPacker (PP20)";
constexpr const char* kTextUnknownTable = "PowerPacker: Unrecognized compression method";
constexpr const char* kTextNoMemory = "Not enough free memory";
constexpr const char* kTextCorrupt = "PowerPacker: Packed data is corrupt";

// Result of the latest call, read through the queries.
const char* statusText = nullptr;
bool compressed = false;
std::uint32_t decompressedSize = 0;

// Takes bits from the packed copy backwards. The stream's 32-bit big-endian words,
// from the one just before the trailer towards offset 0, each read lowest bit
// first, give the same bits as the bytes from size - 5 down to the lowest word's
// first byte, each read lowest bit first; so the reader loads bytes, several at a
// time, and holds the next bits at the top of a 64-bit register with the next bit
// highest. An n-bit number, most significant bit first, is then the top n bits,
// taken in one step rather than bit by bit.
//
// The packer's unpacker loads the next word as soon as a word is used up, whether
// or not another bit will be needed, and a word before offset 0 cannot be loaded:
// the stream is overrun once its last bit has been taken. Past the last byte the
// reader supplies zero bits, which end loops driven by the stream quickly, and
// overrun() tells the decoder to give up.
class BitReader {
 public:
  // REQUIRES: size >= 8 (the trailer and one word).
  BitReader(const std::uint8_t* packed, std::int64_t size)
      : low_(packed + (size - 8) % 4), next_(packed + size - 4) {}

  // Drops skip bits from the first word; false when skip does not fit in it.
  bool start(unsigned skip) {
    if (skip >= 32) return false;
    refill();
    bits_ <<= skip;
    count_ -= skip;
    return true;
  }

  // Makes at least n (up to 56) bits available to take().
  void ensure(unsigned n) {
    if (count_ < n) refill();
  }

  // The next n bits (1 to 32) as a number, the first one most significant.
  // REQUIRES: ensure(n) since the last refill.
  std::uint32_t take(unsigned n) {
    auto value = static_cast<std::uint32_t>(bits_ >> (64 - n));
    bits_ <<= n;
    count_ -= n;
    return value;
  }

  // True once the stream's last bit has been taken.
  bool overrun() const { return next_ == low_ && count_ <= padding_; }

 private:
  // Tops the register up to more than 56 bits. Eight bytes at a time while they
  // last: a byte that only partly fits is not counted and is ORed in again,
  // unchanged, by the next refill, so the bits below count_ are always either
  // the stream's own or zero.
  // REQUIRES: count_ < 57.
  void refill() {
    if (next_ - low_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, next_ - 8, 8);
      if constexpr (std::endian::native == std::endian::big) word = byteSwap(word);
      bits_ |= reverseBitsInBytes(word) >> count_;  // next_[-1] on top
      unsigned bytes = (64 - count_) / 8;
      next_ -= bytes;
      count_ += 8 * bytes;
      return;
    }
    while (count_ <= 56) {
      std::uint64_t byte = 0;
      if (next_ > low_) {
        byte = reverseBitsInBytes(*--next_);
      } else {
        padding_ += 8;
      }
      bits_ |= byte << (56 - count_);
      count_ += 8;
    }
  }

  static std::uint64_t reverseBitsInBytes(std::uint64_t v) {
    v = ((v >> 1) & 0x5555555555555555u) | ((v & 0x5555555555555555u) << 1);
    v = ((v >> 2) & 0x3333333333333333u) | ((v & 0x3333333333333333u) << 2);
    return ((v >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((v & 0x0F0F0F0F0F0F0F0Fu) << 4);
  }

  static std::uint64_t byteSwap(std::uint64_t v) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i, v >>= 8) swapped = (swapped << 8) | (v & 0xFF);
    return swapped;
  }

  const std::uint8_t* low_;   // first byte of the lowest word
  const std::uint8_t* next_;  // bytes below it are still to be loaded
  std::uint64_t bits_ = 0;    // next bit at bit 63
  unsigned count_ = 0;        // bits in bits_, padding included
  std::uint64_t padding_ = 0;  // zero bits supplied past the stream's end
};

// Fills the output from its end towards index 0 with literal runs and matches.
class Decoder {
 public:
  Decoder(BitReader& in, const std::uint8_t* widths, std::uint8_t* out, std::size_t size)
      : in_(in), widths_(widths), out_(out), size_(size), w_(size) {}

  // True when the output was filled without any bound being crossed. Each turn
  // writes at least one byte or fails, and an overrun stream is caught after the
  // turn that ran out: its zero bits cannot make a damaged file unpack.
  bool run() {
    do {
      in_.ensure(3);  // the control bit and a literal count
      if (in_.take(1) == 0 && !literalRun()) return false;
      if (w_ > 0 && !match()) return false;
      if (in_.overrun()) return false;
    } while (w_ > 0);
    return true;
  }

 private:
  // Count in 2-bit groups, continued while a group is 3; then count + 1 bytes.
  bool literalRun() {
    std::size_t count = in_.take(2);
    if (count == 3) {
      std::uint32_t more;
      do {
        in_.ensure(2);
        more = in_.take(2);
        count += more;
      } while (more == 3);
    }
    ++count;
    // Storing more bytes than are left would hit index 0; the bytes themselves
    // would be of no use, so the run is refused before it starts.
    if (count > w_) return false;
    std::uint8_t* to = out_ + w_;
    w_ -= count;
    // Four bytes per step: the first one taken is the highest in the output and
    // the top byte of the number, so the number is stored little-endian.
    for (; count >= 4; count -= 4) {
      in_.ensure(32);
      std::uint32_t four = in_.take(32);
      to -= 4;
      if constexpr (std::endian::native == std::endian::big) {
        four = (four >> 24) | ((four >> 8) & 0xFF00u) | ((four << 8) & 0xFF0000u) | (four << 24);
      }
      std::memcpy(to, &four, 4);
    }
    for (; count > 0; --count) {
      in_.ensure(8);
      *--to = static_cast<std::uint8_t>(in_.take(8));
    }
    return true;
  }

  // Kind m copies m + 2 bytes from offset + 1 places higher; kind 3 has a 7-bit
  // short offset on a 0 bit and adds 3-bit groups to its length while they are 7.
  bool match() {
    in_.ensure(2 + 1 + 13 + 3);
    unsigned kind = in_.take(2);
    unsigned width = widths_[kind];
    std::size_t length = kind + 2;
    std::size_t offset;
    if (kind == 3) {
      if (in_.take(1) == 0) width = 7;
      offset = in_.take(width);
      std::uint32_t more;
      do {
        in_.ensure(3);
        more = in_.take(3);
        length += more;
      } while (more == 7);
    } else {
      offset = in_.take(width);
    }
    // The first byte copied comes from index w + offset, the highest of the match;
    // it must lie in the part already written.
    if (length > w_ || w_ + offset >= size_) return false;
    copy(offset + 1, length);
    return true;
  }

  // From high to low indices, each byte from distance places higher: a source
  // that overlaps the bytes being written repeats them.
  void copy(std::size_t distance, std::size_t length) {
    std::uint8_t* to = out_ + w_;
    w_ -= length;
    std::uint8_t* end = out_ + w_;
    if (distance >= 8 && w_ >= 7) {
      // Eight bytes per step, each step's source lying above it and so already
      // final; the last step may write up to 7 bytes below the match, into the
      // part still to be written.
      do {
        to -= 8;
        std::memcpy(to, to + distance, 8);
      } while (to > end);
    } else if (distance == 1) {
      std::memset(end, *to, length);
    } else {
      while (to > end) {
        --to;
        *to = to[distance];
      }
    }
  }

  BitReader& in_;
  const std::uint8_t* widths_;
  std::uint8_t* out_;
  std::size_t size_;
  std::size_t w_;  // bytes still to write; the next one goes to index w_ - 1
};

bool fail(const char* text) {
  statusText = text;
  return false;
}

bool readExactly(std::istream& in, char* into, std::streamsize count) {
  in.read(into, count);
  return in.gcount() == count;
}

const EfficiencyTable* findTable(const char* bytes) {
  for (const EfficiencyTable& table : kTables) {
    if (std::memcmp(table.widths, bytes, 4) == 0) return &table;
  }
  return nullptr;
}

// The whole file, or null when it cannot be measured, obtained or read; size
// receives its length. Leaves the stream at the start of the file.
std::unique_ptr<std::uint8_t[]> readWhole(std::istream& in, std::int64_t& size, bool& noMemory) {
  noMemory = false;
  in.clear();
  in.seekg(0, std::ios::end);
  size = static_cast<std::int64_t>(in.tellg());
  in.seekg(0, std::ios::beg);
  if (size < 8 || !in) return nullptr;
  std::unique_ptr<std::uint8_t[]> packed(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
  if (!packed) {
    noMemory = true;
    return nullptr;
  }
  bool complete = readExactly(in, reinterpret_cast<char*>(packed.get()), size);
  in.clear();
  in.seekg(0, std::ios::beg);
  if (!complete) return nullptr;
  return packed;
}

}  // namespace

bool ppDecompress(std::istream& in, std::uint8_t*& buffer) {
  compressed = false;
  decompressedSize = 0;

  char header[8];
  in.clear();
  in.seekg(0, std::ios::beg);
  if (!readExactly(in, header, 4) || std::memcmp(header, kMagic, 4) != 0) return fail(kTextNotPacked);
  const EfficiencyTable* table = readExactly(in, header + 4, 4) ? findTable(header + 4) : nullptr;
  if (table == nullptr) return fail(kTextUnknownTable);
  compressed = true;

  std::int64_t size = 0;
  bool noMemory = false;
  std::unique_ptr<std::uint8_t[]> packed = readWhole(in, size, noMemory);
  // A file that shrank or cannot be read back after its header is as unusable as
  // a damaged one; the caller's array stays untouched.
  if (!packed) return fail(noMemory ? kTextNoMemory : kTextCorrupt);

  const std::uint8_t* trailer = packed.get() + size - 4;
  decompressedSize = (std::uint32_t{trailer[0]} << 16) | (std::uint32_t{trailer[1]} << 8) | trailer[2];

  delete[] buffer;
  buffer = new (std::nothrow) std::uint8_t[decompressedSize];
  if (buffer == nullptr) return fail(kTextNoMemory);
  statusText = table->text;

  BitReader reader(packed.get(), size);  // readWhole() refuses files of under 8 bytes
  if (!reader.start(trailer[3])) return fail(kTextCorrupt);
  Decoder decoder(reader, table->widths, buffer, decompressedSize);
  if (!decoder.run()) return fail(kTextCorrupt);
  return true;
}

std::uint32_t ppDecompressedSize() { return decompressedSize; }

bool ppIsCompressed() { return compressed; }

const char* ppStatusText() { return statusText; }

}  // namespace zoma

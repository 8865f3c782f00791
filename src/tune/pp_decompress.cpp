#include "tune/pp_decompress.h"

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

// Takes bits from the packed copy backwards: 32-bit big-endian words from the one
// just before the trailer towards offset 0, each word lowest bit first. The next
// word is loaded as soon as a word is used up, whether or not another bit will be
// needed, so a stream that ends on a word boundary still needs a word below it.
// A word before offset 0 cannot be loaded: that sets the corrupt flag, and every
// later bit reads as 0 so that loops driven by the stream end quickly.
class BitReader {
 public:
  BitReader(const std::uint8_t* packed, std::int64_t size) : packed_(packed), offset_(size - 8) {}

  // Loads the first word and drops skip bits from it; false when there is no word.
  bool start(unsigned skip) {
    if (skip >= 32 || !load()) {
      corrupt_ = true;
      return false;
    }
    left_ = 32 - static_cast<int>(skip);
    buffer_ >>= skip;
    return true;
  }

  std::uint32_t bit() {
    std::uint32_t result = buffer_ & 1u;
    buffer_ >>= 1;
    if (--left_ == 0) {
      offset_ -= 4;
      if (load()) {
        left_ = 32;
      } else {
        corrupt_ = true;
        buffer_ = 0;
        left_ = -1;  // never reaches 0 again: no further loads
      }
    }
    return result;
  }

  // An n-bit number, most significant bit first; n = 0 gives 0.
  std::uint32_t bits(unsigned n) {
    std::uint32_t value = 0;
    while (n-- > 0) value = (value << 1) | bit();
    return value;
  }

  bool corrupt() const { return corrupt_; }

 private:
  bool load() {
    if (offset_ < 0) return false;
    const std::uint8_t* p = packed_ + offset_;
    buffer_ = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
              (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    return true;
  }

  const std::uint8_t* packed_;
  std::int64_t offset_;  // offset of the word loaded last
  std::uint32_t buffer_ = 0;
  int left_ = 0;  // bits left in buffer_
  bool corrupt_ = false;
};

// Fills the output from its end towards index 0 with literal runs and matches.
class Decoder {
 public:
  Decoder(BitReader& in, const std::uint8_t* widths, std::uint8_t* out, std::size_t size)
      : in_(in), widths_(widths), out_(out), size_(size), w_(size) {}

  // True when the output was filled without any bound being crossed.
  bool run() {
    do {
      if (in_.bit() == 0 && !literalRun()) return false;
      if (in_.corrupt()) return false;
      if (w_ > 0 && !match()) return false;
      if (in_.corrupt()) return false;
    } while (w_ > 0);
    return true;
  }

 private:
  // Count in 2-bit groups, continued while a group is 3; then count + 1 bytes.
  bool literalRun() {
    std::size_t count = in_.bits(2);
    if (count == 3) {
      std::uint32_t more;
      do {
        more = in_.bits(2);
        count += more;
      } while (more == 3);
    }
    ++count;
    // Storing more bytes than are left would hit index 0; the bytes themselves
    // would be of no use, so the run is refused before it starts.
    if (count > w_) return false;
    while (count-- > 0) out_[--w_] = static_cast<std::uint8_t>(in_.bits(8));
    return true;
  }

  // Kind m copies m + 2 bytes from offset + 1 places higher; kind 3 has a 7-bit
  // short offset on a 0 bit and adds 3-bit groups to its length while they are 7.
  bool match() {
    unsigned kind = in_.bits(2);
    unsigned width = widths_[kind];
    std::size_t length = kind + 2;
    std::size_t offset;
    if (kind == 3) {
      if (in_.bit() == 0) width = 7;
      offset = in_.bits(width);
      std::uint32_t more;
      do {
        more = in_.bits(3);
        length += more;
      } while (more == 7);
    } else {
      offset = in_.bits(width);
    }
    // The first byte copied comes from index w + offset, the highest of the match;
    // it must lie in the part already written.
    if (length > w_ || w_ + offset >= size_) return false;
    // Byte by byte from high to low indices: an overlapping source repeats itself.
    while (length-- > 0) {
      --w_;
      out_[w_] = out_[w_ + offset + 1];
    }
    return true;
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

  BitReader reader(packed.get(), size);
  if (!reader.start(trailer[3])) return fail(kTextCorrupt);
  Decoder decoder(reader, table->widths, buffer, decompressedSize);
  if (!decoder.run()) return fail(kTextCorrupt);
  return true;
}

std::uint32_t ppDecompressedSize() { return decompressedSize; }

bool ppIsCompressed() { return compressed; }

const char* ppStatusText() { return statusText; }

}  // namespace zoma

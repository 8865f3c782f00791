// The PSID/RSID header reader and writer of sidTune and the header rules that
// the tune header commands apply again after an edit. Byte layout:
// doc/psid_format.md.

#include <cstring>

#include "fs/disk.h"
#include "tune/release.h"
#include "tune/sid_tune.h"

namespace zoma {
namespace {

const char kPsidText[] = "PlaySID one-file format (PSID)";
const char kRsidText[] = "Real C64 one-file format (RSID)";

// Header offsets; multi-byte fields are big-endian.
constexpr std::uint32_t kMagic = 0x00;
constexpr std::uint32_t kVersion = 0x04;
constexpr std::uint32_t kDataOffset = 0x06;
constexpr std::uint32_t kLoadAddress = 0x08;
constexpr std::uint32_t kInitAddress = 0x0A;
constexpr std::uint32_t kPlayAddress = 0x0C;
constexpr std::uint32_t kSongs = 0x0E;
constexpr std::uint32_t kStartSong = 0x10;
constexpr std::uint32_t kSpeed = 0x12;
constexpr std::uint32_t kTextFields[3] = {0x16, 0x36, 0x56};
constexpr std::uint32_t kFlags = 0x76;
constexpr std::uint32_t kStartPage = 0x78;
constexpr std::uint32_t kPageLength = 0x79;
// The header as written; every accepted file is longer than 125 bytes.
constexpr std::uint32_t kHeaderSize = 0x7C;
constexpr std::uint32_t kMinimumLength = 126;
constexpr std::size_t kTextLimit = 31;

constexpr std::uint32_t kPsidMagic = 0x50534944;  // "PSID"
constexpr std::uint32_t kRsidMagic = 0x52534944;  // "RSID"
// Lowest load address of an RSID tune.
constexpr std::uint16_t kRsidLowestLoad = 0x07E8;

std::uint16_t getWord(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t getLong(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void putWord(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 8);
  p[1] = static_cast<std::uint8_t>(value);
}

void putLong(std::uint8_t* p, std::uint32_t value) {
  putWord(p, value >> 16);
  putWord(p + 2, value);
}

// Copies a 32-byte text field up to its first zero byte, at most 31 characters.
void getText(char* out, const std::uint8_t* field) {
  std::size_t n = 0;
  while (n < kTextLimit && field[n] != 0) ++n;
  std::memcpy(out, field, n);
  out[n] = '\0';
}

// Writes at most 31 characters; the rest of the 32-byte field stays zero.
void putText(std::uint8_t* field, const char* text) {
  std::memcpy(field, text, strnlen(text, kTextLimit));
}

// Writes the blocks in order with one gathering write; whatever that leaves
// unwritten (after an interruption, a partial write or a failure) is written
// block by block, every block attempted. True when every byte was written.
bool inPages(std::uint8_t page, std::uint8_t first, std::uint8_t last) {
  return page >= first && page <= last;
}

}  // namespace

bool sidTune::readHeader(const std::uint8_t* image, std::uint32_t length) {
  if (image == nullptr || length <= 5) return false;
  std::uint32_t magic = getLong(image + kMagic);
  std::uint16_t version = getWord(image + kVersion);
  if (magic == kPsidMagic && version <= 2) {
    compatibility = 0;
    formatText = kPsidText;
  } else if (magic == kRsidMagic && version == 2) {
    compatibility = 2;
    formatText = kRsidText;
  } else {
    return false;
  }
  if (length < kMinimumLength) return false;

  dataStart = getWord(image + kDataOffset);
  loadAddress = getWord(image + kLoadAddress);
  initAddress = getWord(image + kInitAddress);
  playAddress = getWord(image + kPlayAddress);
  songs = getWord(image + kSongs);
  if (songs > kSpeedSongs) songs = kSpeedSongs;
  startSong = getWord(image + kStartSong);
  std::uint32_t speed = getLong(image + kSpeed);

  musPlayer = false;
  sidModel = startPage = pageLength = 0;
  if (version >= 2) {
    std::uint16_t flags = getWord(image + kFlags);
    std::uint8_t c = 0;
    if (flags & 0x01) {
      musPlayer = true;
      c = 3;
    }
    if (flags & 0x02) compatibility = 1;
    if (flags & 0x04) c |= 1;
    if (flags & 0x08) c |= 2;
    clock = c;
    sidModel = static_cast<std::uint8_t>((flags & 0x10 ? 1 : 0) + (flags & 0x20 ? 2 : 0));
    startPage = image[kStartPage];
    pageLength = image[kPageLength];
  }

  if (magic == kRsidMagic) {
    if (loadAddress != 0 || playAddress != 0 || speed != 0 || compatibility == 1) return false;
    speed = 0xFFFFFFFF;
  }
  setSpeedBits(speed);

  // The data part must lie inside the image, and hold the load address when the
  // header leaves it to the data.
  if (dataStart > length) return false;
  if (loadAddress == 0) {
    if (length - dataStart < 2) return false;
    loadAddress = static_cast<std::uint16_t>(image[dataStart] | image[dataStart + 1] << 8);
    dataStart += 2;
  }
  dataLength = length - dataStart;

  if (compatibility == 2) {
    if (loadAddress < kRsidLowestLoad || !checkRsidInitAddress()) return false;
  } else if (initAddress == 0) {
    initAddress = loadAddress;
  }
  if (!checkPageRange()) return false;

  for (int k = 0; k < 3; ++k) getText(creditStrings[k], image + kTextFields[k]);
  return true;
}

void sidTune::setSpeedBits(std::uint32_t speed) {
  int count = songs < kSpeedSongs ? songs : kSpeedSongs;
  for (int i = 0; i < count; ++i) speedTable[i] = (speed >> (i % 32)) & 1 ? kSpeedCia : 0;
}

bool sidTune::checkRsidInitAddress() {
  if (initAddress == 0) initAddress = loadAddress;
  switch (initAddress >> 12) {
    case 0xA:
    case 0xB:
    case 0xD:
    case 0xE:
    case 0xF:
      return false;
  }
  if (initAddress < loadAddress) return false;
  // Wider than 16 bits, so data reaching past 0xFFFF does not wrap around.
  std::int64_t lastByte = std::int64_t{loadAddress} + dataLength - 1;
  return initAddress <= lastByte;
}

bool sidTune::checkPageRange() {
  if (startPage == 0xFF) {
    pageLength = 0;
    return true;
  }
  if (pageLength == 0) {
    startPage = 0;
    return true;
  }
  auto end = static_cast<std::uint8_t>(startPage + pageLength - 1);
  if (end < startPage) return false;
  auto first = static_cast<std::uint8_t>(loadAddress >> 8);
  auto last = static_cast<std::uint8_t>(first + ((dataLength - 1u) >> 8));
  if (inPages(first, startPage, end) || inPages(last, startPage, end)) return false;
  if (startPage < 0x04 || inPages(startPage, 0xA0, 0xBF) || startPage >= 0xD0) return false;
  return !inPages(end, 0xA0, 0xBF) && end < 0xD0;
}

bool sidTune::writeHeader(OutputFile& out, const std::uint8_t* image) {
  std::uint8_t header[kHeaderSize] = {};
  bool rsid = compatibility == 2;
  putLong(header + kMagic, rsid ? kRsidMagic : kPsidMagic);
  putWord(header + kVersion, 2);
  putWord(header + kDataOffset, kHeaderSize);
  putWord(header + kInitAddress, initAddress);
  putWord(header + kPlayAddress, rsid ? 0 : playAddress);
  putWord(header + kSongs, songs);
  putWord(header + kStartSong, startSong);
  std::uint32_t speed = 0;
  for (int i = 0; i < songs && i < 32; ++i)
    if (speedTable[i] == kSpeedCia) speed |= 1u << i;
  putLong(header + kSpeed, rsid ? 0 : speed);
  for (int k = 0; k < 3; ++k) {
    putText(header + kTextFields[k], creditStrings[k]);
  }
  // Collections before release 3.9 keep only the built-in player bit and no pages.
  std::uint32_t flags = musPlayer ? 1 : 0;
  if (compareRelease(collectionRelease, kFullFlagsRelease) >= 0) {
    flags += (compatibility == 1 ? 2u : 0u) + 4u * clock + 16u * sidModel;
    header[kStartPage] = startPage;
    header[kPageLength] = pageLength;
  }
  putWord(header + kFlags, flags & 0xFFFF);

  std::uint8_t load[2] = {static_cast<std::uint8_t>(loadAddress),
                          static_cast<std::uint8_t>(loadAddress >> 8)};
  std::size_t dataSize = image != nullptr && dataStart < imageLength ? imageLength - dataStart : 0;
  // All three blocks are attempted even after a failure, as the caller only
  // needs to know whether the file is complete.
  Block blocks[3] = {{header, sizeof header}, {load, sizeof load}, {nullptr, 0}};
  if (dataSize > 0) blocks[2] = {const_cast<std::uint8_t*>(image + dataStart), dataSize};
  return out.write(blocks, dataSize > 0 ? 3 : 2);
}

}  // namespace zoma

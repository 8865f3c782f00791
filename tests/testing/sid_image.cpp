/*
 * Turns a SidImage into the bytes of a tune file and reads such bytes back into SidFileFields,
 * with both directions using the same fixed header offsets. Header numbers are big-endian, while
 * the load address in front of the data is little-endian. The word helpers index without a bounds
 * check, so bytes() starts from a full-size header and decodeSidFile() compares lengths before it
 * reads.
 */
#include "testing/sid_image.h"

namespace zoma::testing {
namespace {

constexpr std::size_t kHeaderSize = 0x7C;
constexpr std::size_t kTextOffsets[3] = {0x16, 0x36, 0x56};

void putLong(std::string& bytes, std::size_t offset, std::uint32_t value) {
  putWord(bytes, offset, static_cast<std::uint16_t>(value >> 16));
  putWord(bytes, offset + 2, static_cast<std::uint16_t>(value));
}

// Replaces exactly as many bytes as it inserts, so the header keeps its size and later offsets
// stay right. A text of 32 or more characters fills the field and leaves no zero byte at its end.
void putText(std::string& bytes, std::size_t offset, const std::string& text) {
  bytes.replace(offset, text.size() < 32 ? text.size() : 32, text.substr(0, 32));
}

// Each char goes through uint8_t first, since a signed char of 0x80 or more would spread its sign
// bits over the other half. Bytes 0x10 0x03 give 0x1003.
std::uint16_t getWord(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[offset]) << 8 |
                                    static_cast<std::uint8_t>(bytes[offset + 1]));
}

std::string getText(const std::string& bytes, std::size_t offset) {
  std::string field = bytes.substr(offset, 32);
  return field.substr(0, field.find('\0'));
}

}  // namespace

SidImage SidImage::rsid() {
  SidImage image;
  image.magic = "RSID";
  image.playAddress = 0;
  return image;
}

std::string SidImage::bytes() const {
  std::string header(kHeaderSize, '\0');
  header.replace(0, magic.size() < 4 ? magic.size() : 4, magic.substr(0, 4));
  putWord(header, 0x04, version);
  putWord(header, 0x06, dataOffset);
  putWord(header, 0x08, loadAddress);
  putWord(header, 0x0A, initAddress);
  putWord(header, 0x0C, playAddress);
  putWord(header, 0x0E, songs);
  putWord(header, 0x10, startSong);
  putLong(header, 0x12, speed);
  putText(header, kTextOffsets[0], name);
  putText(header, kTextOffsets[1], author);
  putText(header, kTextOffsets[2], released);
  putWord(header, 0x76, flags);
  header[0x78] = static_cast<char>(startPage);
  header[0x79] = static_cast<char>(pageLength);
  putWord(header, 0x7A, reserved);
  // Must follow the last header field: a dataOffset of 0x76 drops flags and everything behind it,
  // and the putWord calls above would then write past the end.
  header.resize(dataOffset, '\0');
  // Low byte first, so 0x1000 is stored as 00 10.
  if (dataLoadAddress) {
    header += static_cast<char>(*dataLoadAddress & 0xFF);
    header += static_cast<char>(*dataLoadAddress >> 8);
  }
  return header + data;
}

void putWord(std::string& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<char>(value >> 8);
  bytes[offset + 1] = static_cast<char>(value & 0xFF);
}

SidFileFields decodeSidFile(const std::string& bytes) {
  SidFileFields fields;
  if (bytes.size() < kHeaderSize) return fields;
  fields.magic = bytes.substr(0, 4);
  fields.version = getWord(bytes, 0x04);
  fields.dataOffset = getWord(bytes, 0x06);
  fields.loadAddress = getWord(bytes, 0x08);
  fields.initAddress = getWord(bytes, 0x0A);
  fields.playAddress = getWord(bytes, 0x0C);
  fields.songs = getWord(bytes, 0x0E);
  fields.startSong = getWord(bytes, 0x10);
  fields.speed = static_cast<std::uint32_t>(getWord(bytes, 0x12)) << 16 | getWord(bytes, 0x14);
  fields.name = getText(bytes, kTextOffsets[0]);
  fields.author = getText(bytes, kTextOffsets[1]);
  fields.released = getText(bytes, kTextOffsets[2]);
  fields.flags = getWord(bytes, 0x76);
  fields.startPage = static_cast<std::uint8_t>(bytes[0x78]);
  fields.pageLength = static_cast<std::uint8_t>(bytes[0x79]);
  fields.reserved = getWord(bytes, 0x7A);
  // The header fields stay filled in when the file ends here, with complete still false. With
  // dataOffset 0x7C the file needs at least 126 bytes, and exactly 126 gives empty data.
  if (bytes.size() < std::size_t{fields.dataOffset} + 2) return fields;
  fields.dataLoadAddress =
      static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[fields.dataOffset]) |
                                 static_cast<std::uint8_t>(bytes[fields.dataOffset + 1]) << 8);
  fields.data = bytes.substr(fields.dataOffset + 2);
  fields.complete = true;
  return fields;
}

}  // namespace zoma::testing

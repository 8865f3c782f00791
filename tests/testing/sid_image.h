#ifndef ZOMA_TESTING_SID_IMAGE_H_
#define ZOMA_TESTING_SID_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zoma::testing {

// Builds the bytes of a PSID/RSID tune file with every header field settable,
// including values that the reader must reject. Layout: doc/psid_format.md.
//
//   SidImage tune;                 // a valid one-song PSID v2 tune at 0x1000
//   tune.name = "Title";
//   tune.songs = 3;
//   writeFile(dir / "a.sid", tune.bytes());
//
// The header (124 bytes) is cut at dataOffset when that is smaller, or padded
// with zero bytes up to it, so the data part always starts at dataOffset.
struct SidImage {
  std::string magic = "PSID";  // first 4 bytes, padded with zero bytes
  std::uint16_t version = 2;
  std::uint16_t dataOffset = 0x7C;
  std::uint16_t loadAddress = 0;  // the header field; 0 = in front of the data
  std::uint16_t initAddress = 0x1000;
  std::uint16_t playAddress = 0x1003;
  std::uint16_t songs = 1;
  std::uint16_t startSong = 1;
  std::uint32_t speed = 0;
  std::string name;  // the three 32-byte text fields; longer texts are cut to 32
  std::string author;
  std::string released;
  std::uint16_t flags = 0;
  std::uint8_t startPage = 0;
  std::uint8_t pageLength = 0;
  std::uint16_t reserved = 0;
  // Written little-endian in front of the data when set (leave it set when
  // loadAddress is 0).
  std::optional<std::uint16_t> dataLoadAddress = 0x1000;
  std::string data = std::string(256, '\x60');  // the C64 data proper

  // A valid RSID tune: magic "RSID", play address and speed 0.
  static SidImage rsid();

  std::string bytes() const;
};

// Overwrites the big-endian 16-bit word at offset of a built image.
void putWord(std::string& bytes, std::size_t offset, std::uint16_t value);

// The fields of a file as stored, for checking what a save wrote.
struct SidFileFields {
  bool complete = false;  // a 124-byte header and a data part with its load address
  std::string magic;
  std::uint16_t version = 0;
  std::uint16_t dataOffset = 0;
  std::uint16_t loadAddress = 0;  // the header field
  std::uint16_t initAddress = 0;
  std::uint16_t playAddress = 0;
  std::uint16_t songs = 0;
  std::uint16_t startSong = 0;
  std::uint32_t speed = 0;
  std::string name;  // up to the first zero byte of the 32-byte field
  std::string author;
  std::string released;
  std::uint16_t flags = 0;
  std::uint8_t startPage = 0;
  std::uint8_t pageLength = 0;
  std::uint16_t reserved = 0;
  std::uint16_t dataLoadAddress = 0;  // the little-endian word at dataOffset
  std::string data;                   // everything after that word
};

// Decodes the layout that the tool writes: header, data offset, then load
// address and data. complete is false for a file too short for that.
SidFileFields decodeSidFile(const std::string& bytes);

}  // namespace zoma::testing

#endif  // ZOMA_TESTING_SID_IMAGE_H_

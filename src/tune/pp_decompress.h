#ifndef ZOMA_TUNE_PP_DECOMPRESS_H_
#define ZOMA_TUNE_PP_DECOMPRESS_H_

#include <cstdint>
#include <iosfwd>

namespace zoma {

// PowerPacker "PP20" files: "PP20", a 4-byte efficiency table (the offset widths of
// the four match kinds), a bit stream read in big-endian 32-bit words from the end
// towards the start, and a trailer of the unpacked size (24 bits, big-endian) and
// the number of bits to drop from the stream's first word.
//
// There is one decompressor for the whole program: the queries below report the
// outcome of the latest call until the next one. Not thread-safe.

// Unpacks the whole file behind in (opened for binary reading, at any position;
// its read position afterwards is of no meaning).
// True: buffer refers to a new array of exactly ppDecompressedSize() bytes holding
// the unpacked data (no terminating byte); the caller's previous array was
// released with delete[] and the caller releases the new one with delete[].
// False: buffer is unchanged when the file is not PP20, its table is unknown or
// there is no memory for the packed copy; null when there is no memory for the
// output; otherwise (damaged data) a new array whose content is of no use.
bool ppDecompress(std::istream& in, std::uint8_t*& buffer);

// The unpacked size read from the latest recognised file's trailer; 0 when the
// latest call did not get that far.
std::uint32_t ppDecompressedSize();

// True when the latest call recognised both the magic and the efficiency table,
// even if it then failed for lack of memory or on damaged data.
bool ppIsCompressed();

// The outcome of the latest call, e.g. "PowerPacker: good compression" or
// "PowerPacker: Packed data is corrupt"; null before the first call.
const char* ppStatusText();

}  // namespace zoma

#endif  // ZOMA_TUNE_PP_DECOMPRESS_H_

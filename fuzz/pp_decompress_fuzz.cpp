// Feeds arbitrary bytes to the PowerPacker unpacker as if they were a whole file.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "tune/pp_decompress.h"

namespace {
volatile std::uint8_t sink;  // keeps the reads below from being optimised away
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::uint8_t* buffer = nullptr;
  if (zoma::ppDecompress(in, buffer)) {
    // Touch every byte so that a short array shows up under the address checker.
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < zoma::ppDecompressedSize(); ++i) sum ^= buffer[i];
    sink = sum;
  }
  delete[] buffer;
  return 0;
}

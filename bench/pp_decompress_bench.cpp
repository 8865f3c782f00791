// Unpacking speed of PP20 files, in bytes of output per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "testing/pp20_encoder.h"
#include "tune/pp_decompress.h"

namespace {

// Player code and note tables repeat with small changes; a tenth is noise.
std::string tuneLike(std::size_t size) {
  std::mt19937 random(42);
  std::string data;
  while (data.size() < size) {
    if (data.size() < 64 || random() % 10 == 0) {
      for (int n = 1 + random() % 16; n > 0; --n) data.push_back(static_cast<char>(random()));
    } else {
      std::size_t distance = 1 + random() % std::min<std::size_t>(data.size(), 4000);
      for (int n = 2 + random() % 40; n > 0; --n) data.push_back(data[data.size() - distance]);
    }
  }
  data.resize(size);
  return data;
}

void unpack(benchmark::State& state, const std::string& data, int table) {
  const std::string packed = zoma::testing::packPP20(data, table, 11);
  std::uint8_t* buffer = nullptr;
  for (auto _ : state) {
    std::istringstream in(packed);
    if (!zoma::ppDecompress(in, buffer)) state.SkipWithError(zoma::ppStatusText());
    benchmark::DoNotOptimize(buffer);
  }
  delete[] buffer;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(data.size());
}

void BM_Unpack64KiBTune(benchmark::State& state) {
  static const std::string data = tuneLike(64 * 1024);
  unpack(state, data, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_Unpack64KiBTune)->DenseRange(0, 4);

void BM_Unpack4MiBFile(benchmark::State& state) {
  static const std::string data = tuneLike(4 * 1024 * 1024);
  unpack(state, data, 4);
}
BENCHMARK(BM_Unpack4MiBFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

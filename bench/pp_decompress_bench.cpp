// Unpacking speed of PP20 files, in bytes of output per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "pp_bench_data.h"
#include "testing/pp20_encoder.h"
#include "tune/pp_decompress.h"

namespace {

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

// The same file on every call: the branch predictor learns much of a 64 KiB file,
// so this figure flatters; pp_ancient_compare turns over several files.
void BM_Unpack64KiBTune(benchmark::State& state) {
  static const std::string data = zoma::bench::tuneLike(64 * 1024);
  unpack(state, data, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_Unpack64KiBTune)->DenseRange(0, 4);

void BM_Unpack4MiBFile(benchmark::State& state) {
  static const std::string data = zoma::bench::tuneLike(4 * 1024 * 1024);
  unpack(state, data, 4);
}
BENCHMARK(BM_Unpack4MiBFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

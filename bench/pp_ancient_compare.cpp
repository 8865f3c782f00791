// PP20 unpacking speed against Debian's libancient, in bytes of output per second:
// both unpack the same packed bytes in this process, for every efficiency table
// and several sizes; every output is checked against the original first.
//
//   cmake --preset bench && cmake --build --preset bench --target pp_ancient_compare
//   build/bench/bench/pp_ancient_compare [--benchmark_filter=/fast/]
//
// Each case turns over several different files of its size (at least 1 MiB in
// all, and never fewer than two): unpacking one small file again and again lets
// the processor's branch predictor learn its whole token sequence, which makes a
// 64 KiB file look several times faster than the same data in larger files.
#include <ancient/ancient.hpp>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pp_bench_data.h"
#include "testing/pp20_encoder.h"
#include "tune/pp_decompress.h"

namespace {

struct File {
  std::string data;
  std::string packed;
};

// Consecutive slices of one tune-like stream, each packed with the table; packing
// takes a while, so each (table, size) set is made once.
const std::vector<File>& files(int table, std::size_t size) {
  static std::map<std::pair<int, std::size_t>, std::vector<File>> made;
  std::vector<File>& set = made[{table, size}];
  if (set.empty()) {
    std::size_t count = std::max<std::size_t>(2, (std::size_t{1} << 20) / size);
    std::string stream = zoma::bench::tuneLike(count * size);
    for (std::size_t i = 0; i < count; ++i) {
      File file{stream.substr(i * size, size), std::string()};
      file.packed = zoma::testing::packPP20(file.data, table, 11);
      set.push_back(std::move(file));
    }
  }
  return set;
}

bool same(const std::uint8_t* output, std::size_t size, const std::string& data) {
  return size == data.size() && std::memcmp(output, data.data(), size) == 0;
}

void report(benchmark::State& state, const std::vector<File>& set) {
  std::size_t packed = 0;
  for (const File& file : set) packed += file.packed.size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set[0].data.size()));
  state.counters["files"] = static_cast<double>(set.size());
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(set.size() * set[0].data.size());
}

// The streams are made outside the timing: the unpacker rewinds a stream itself
// and reads it whole on every call, as it reads a tune file.
void unpackOurs(benchmark::State& state, int table, std::size_t size) {
  const std::vector<File>& set = files(table, size);
  std::vector<std::unique_ptr<std::istringstream>> streams;
  std::uint8_t* buffer = nullptr;
  for (const File& file : set) {
    streams.push_back(std::make_unique<std::istringstream>(file.packed));
    if (!zoma::ppDecompress(*streams.back(), buffer) || !same(buffer, zoma::ppDecompressedSize(), file.data)) {
      state.SkipWithError("unpacked bytes differ from the original");
    }
  }
  std::size_t next = 0;
  for (auto _ : state) {
    zoma::ppDecompress(*streams[next], buffer);
    benchmark::DoNotOptimize(buffer);
    next = next + 1 == streams.size() ? 0 : next + 1;
  }
  delete[] buffer;
  report(state, set);
}

std::vector<std::uint8_t> ancientUnpack(const std::string& packed) {
  ancient::Decompressor decompressor(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size(),
                                     true, false);
  return decompressor.decompress(false);
}

void unpackAncient(benchmark::State& state, int table, std::size_t size) {
  const std::vector<File>& set = files(table, size);
  for (const File& file : set) {
    try {
      std::vector<std::uint8_t> output = ancientUnpack(file.packed);
      if (!same(output.data(), output.size(), file.data)) state.SkipWithError("unpacked bytes differ from the original");
    } catch (const ancient::Error&) {
      state.SkipWithError("libancient refused the file");
    }
  }
  std::size_t next = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> output = ancientUnpack(set[next].packed);
    benchmark::DoNotOptimize(output.data());
    next = next + 1 == set.size() ? 0 : next + 1;
  }
  report(state, set);
}

}  // namespace

// One pair per table (fast, offset widths 9,9,9,9, to best) and size, ours right
// before libancient so that both see the same machine state.
int main(int argc, char** argv) {
  const char* tables[] = {"fast", "mediocre", "good", "verygood", "best"};
  for (int table = 0; table < 5; ++table) {
    for (std::size_t kib : {64, 256, 1024, 4096}) {
      std::string name = std::string("Unpack/") + tables[table] + "/" + std::to_string(kib) + "KiB/";
      benchmark::RegisterBenchmark((name + "ours").c_str(), unpackOurs, table, kib << 10);
      benchmark::RegisterBenchmark((name + "ancient").c_str(), unpackAncient, table, kib << 10);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

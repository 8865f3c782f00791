// Input shared by the PP20 benchmarks.
#ifndef ZOMA_BENCH_PP_BENCH_DATA_H_
#define ZOMA_BENCH_PP_BENCH_DATA_H_

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>

namespace zoma::bench {

// Player code and note tables repeat with small changes, at distances of up to
// 4000 bytes; a tenth is noise.
inline std::string tuneLike(std::size_t size) {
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

}  // namespace zoma::bench

#endif  // ZOMA_BENCH_PP_BENCH_DATA_H_

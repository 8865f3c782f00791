#ifndef ZOMA_BENCH_BENCH_RANDOM_H_
#define ZOMA_BENCH_BENCH_RANDOM_H_

#include <cstdint>

namespace zoma::bench {

// A small generator with a fixed algorithm (splitmix64), so the same seed gives
// the same collection and script on every machine and every standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Uniform in [low, high].
  int range(int low, int high) {
    return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
  }

  // True with the given chance in percent.
  bool chance(int percent) { return range(0, 99) < percent; }

 private:
  std::uint64_t state_;
};

}  // namespace zoma::bench

#endif  // ZOMA_BENCH_BENCH_RANDOM_H_

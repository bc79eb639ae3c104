// The random source of the estimator and the draws made from it. Unseeded, a source draws from
// the C library's process-wide rand(). Seeded, it draws from a generator of its own that yields
// exactly the sequence glibc's rand() yields after srand(seed), on any platform and without reading
// or changing rand()'s state: glibc's additive feedback generator on 31 words,
// r[i] = r[i-3] + r[i-31] mod 2^32, its words filled by the Lehmer generator x' = 16807 x mod
// (2^31 - 1) from the seed (0 counts as 1), the first 310 results discarded, each result r[i] >> 1.
#pragma once

#include <cstdint>

namespace tracker::detail {

class RandomSource {
 public:
  // The process-wide rand().
  RandomSource() = default;
  explicit RandomSource(uint32_t seed);

  // The next value, from 0 to 2^31 - 1 when seeded, to RAND_MAX when not.
  int next();
  bool seeded() const { return own; }

 private:
  bool own = false;
  int32_t words[31] = {};
  int front = 0, rear = 0;  // the words r[i-3] and r[i-31] of the next sum
};

// A value of rng in (0, 1]: (r + 1) / 2^31, or (r + 1) / (RAND_MAX + 1) from rand().
double drand(RandomSource& rng);
// One standard normal deviate from two values of rng.
double randNorm(RandomSource& rng);

}  // namespace tracker::detail

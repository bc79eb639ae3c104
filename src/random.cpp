#include "random.h"

#include <cmath>
#include <cstdlib>

namespace tracker::detail {

namespace {
const int kWords = 31;
const int kSeparation = 3;
const int kWarmUp = 310;
}  // namespace

RandomSource::RandomSource(uint32_t seed) : own(true) {
  if (seed == 0) seed = 1;
  // The words hold the seed as a signed 32-bit number; the Lehmer steps use Schrage's
  // decomposition (2^31 - 1 = 16807 * 127773 + 2836), which keeps every product in 32 bits.
  int32_t x = static_cast<int32_t>(seed);
  words[0] = x;
  for (int i = 1; i < kWords; ++i) {
    const int32_t hi = x / 127773, lo = x % 127773;
    x = 16807 * lo - 2836 * hi;
    if (x < 0) x += 2147483647;
    words[i] = x;
  }
  front = kSeparation;
  rear = 0;
  for (int i = 0; i < kWarmUp; ++i) next();
}

int RandomSource::next() {
  if (!own) return std::rand();
  // The sum wraps modulo 2^32 as unsigned arithmetic does; its low bit is the weakest and goes.
  const uint32_t sum = static_cast<uint32_t>(words[front]) + static_cast<uint32_t>(words[rear]);
  words[front] = static_cast<int32_t>(sum);
  if (++front == kWords) front = 0;
  if (++rear == kWords) rear = 0;
  return static_cast<int>(sum >> 1);
}

// Never 0, so its logarithm is finite. rand() yields RAND_MAX + 1 values: 2^31 with glibc, as a
// source of its own does, but 2^15 with the Windows C libraries.
double drand(RandomSource& rng) {
  const double step = rng.seeded() ? 4.656612873077393e-10 : 1.0 / (RAND_MAX + 1.0);
  return (static_cast<double>(rng.next()) + 1.0) * step;
}

// Box-Muller, cosine branch; exactly two draws, u1 first.
double randNorm(RandomSource& rng) {
  const double u1 = drand(rng);
  const double rho = std::sqrt(-2.0 * std::log(u1));
  const double u2 = drand(rng);
  return rho * std::cos(6.283185307179586 * u2);
}

}  // namespace tracker::detail

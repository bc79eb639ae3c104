// Vector kernels and their choice by processor. Each kernel is written once over lanes of doubles
// and compiled for every variant of its platform: SSE2 and AVX2 with fused multiply-adds on
// x86-64 (AVX2 where the processor has it, chosen at run time), NEON on aarch64 (always there),
// and a plain loop everywhere, which is also the only path on other processors.
#pragma once

#include <cstddef>
#include <vector>

enum class SimdVariant { scalar, sse2, avx2, neon };

// The variants this build can run on this processor, the plain loop first and the best last.
std::vector<SimdVariant> simdVariants();
// The variant the kernels below run on unless they are given one.
SimdVariant bestSimdVariant();
const char* simdVariantName(SimdVariant v);

// a[i] = atan2(y[i], x[i]) to within one unit in the last place and m[i] = sqrt(x[i]^2 + y[i]^2).
void gradientPolar(double* a, double* m, const double* x, const double* y, size_t n);
// The same on the variant v, which must be one of simdVariants().
void gradientPolarOn(SimdVariant v, double* a, double* m, const double* x, const double* y,
                     size_t n);

// A rough sine and cosine for decisions that the library's values would take alike: callers use
// them only where a margin far above their error keeps the decision the same.
#pragma once

namespace tracker::detail {

// sin and cos of |angle| <= 64 to within 1e-11: the angle less the nearest multiple j pi/2, and
// Taylor series there (the first terms left out below 1e-11 for |r| <= pi/4). Without branches,
// which the random quadrants of the searches' angles would miss half the time.
inline void roughSinCos(double angle, double& s, double& c) {
  const double kHalfPiHi = 1.5707963267341256, kHalfPiLo = 6.077100506506192e-11;
  const double kShift = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to a whole number
  const double j = (angle * 0.6366197723675814 + kShift) - kShift;
  const double r = (angle - j * kHalfPiHi) - j * kHalfPiLo, w = r * r, w2 = w * w;
  const double sr = r * ((1 - w * (1.0 / 6)) + w2 * ((1.0 / 120 - w * (1.0 / 5040)) +
                                                     w2 * (1.0 / 362880 - w * (1.0 / 39916800))));
  const double cr =
      (1 - w * 0.5) + w2 * ((1.0 / 24 - w * (1.0 / 720)) +
                            w2 * ((1.0 / 40320 - w * (1.0 / 3628800)) + w2 * (1.0 / 479001600)));
  // sin(r + q pi/2) for q = 0 ... 3, and cos(r + q pi/2) = sin(r + (q + 1) pi/2)
  const double turned[4] = {sr, cr, -sr, -cr};
  const long q = static_cast<long>(j);
  s = turned[q & 3];
  c = turned[(q + 1) & 3];
}

}  // namespace tracker::detail

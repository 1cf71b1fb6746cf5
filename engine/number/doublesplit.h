// An extended value as the exact sum of two doubles, for the x87 loops that
// load two doubles and add them instead of one slow ten-byte load (the row
// kernel's cr, the deep steps' reference points and dc).
#pragma once

#include <cmath>
#include <cstring>

#include "engine/number/extended.h"

// True when `v` is hi + lo, hi the double nearest to `v` and lo the rest, a
// double exactly, so that the sum of the two in the extended type gives `v`
// bit for bit (+0 gives +0 + +0, -0 gives -0 + -0). False, with hi and lo
// unspecified, for values beyond the double range, values whose rest no
// double holds (below the normal doubles) and NaNs. The same answer in both
// builds of the extended type.
#if defined(SORAPIKA_SOFT_EXTENDED)
bool SplitIntoDoubles(Extended v, double& hi, double& lo);
#else
// On the x87 by its own conversions (inline: the row kernel splits every
// pixel's cr): hi is v rounded to the nearest double, and v - hi is exact in
// the extended type (a difference of at most 64 bits below hi's last).
inline bool SplitIntoDoubles(long double v, double& hi, double& lo) {
  hi = static_cast<double>(v);
  if (!std::isfinite(hi)) return false;
  const long double rest = v - static_cast<long double>(hi);
  lo = static_cast<double>(rest);
  if (hi == 0) lo = hi;  // keeps the sign of a zero
  // (A rest that no double holds, rounded into lo, gives a sum that the
  // extended type holds exactly and that is not v: the test below.)
  const long double back = static_cast<long double>(hi) + static_cast<long double>(lo);
  return std::memcmp(&back, &v, 10) == 0;  // the ten bytes of the value
}
#endif

// The square root of an extended value in integer arithmetic.
#include <cmath>
#include <cstdint>

#include "engine/deep/deepimpl.h"

namespace deep {

Extended SoftSqrt(Extended v) {
  __extension__ typedef unsigned __int128 U128;
  const std::uint16_t se = ExtSignExp(v);
  std::uint64_t sig = ExtSignificand(v);
  long e = se & 0x7FFF;
  if (sig == 0) return v;                                   // zeros
  if (e == 0x7FFF) return (se & 0x8000) ? ExtBits(0xFFFF, 0xC000000000000000ULL) : v;
  if (se & 0x8000) return ExtBits(0xFFFF, 0xC000000000000000ULL);  // default NaN
  if (e == 0) e = 1;                                        // subnormal scale
  while ((sig >> 63) == 0) {                                // normalise
    sig <<= 1;
    --e;
  }
  // v = sig * 2^(e - 16383 - 63); take N = sig * 2^s with e2 - s even.
  const long e2 = e - 16383 - 63;
  const int s = ((e2 - 64) % 2 == 0) ? 64 : 63;
  const U128 big = static_cast<U128>(sig) << s;
  std::uint64_t r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(big)));
  if (r < (1ULL << 63)) r = 1ULL << 63;
  // One Newton step brings r within one of floor(sqrt(N)); then settle it.
  U128 rr = (static_cast<U128>(r) + big / r) >> 1;
  if (rr > ~0ULL) rr = ~0ULL;
  r = static_cast<std::uint64_t>(rr);
  while (static_cast<U128>(r) * r > big) --r;
  while (r != ~0ULL && static_cast<U128>(r + 1) * (r + 1) <= big) ++r;
  long k = (e2 - s) / 2;  // the result is r * 2^k before rounding
  // Round to nearest: up when N - r^2 > r (no ties for a square root).
  const U128 rem = big - static_cast<U128>(r) * r;
  if (rem > r) {
    if (r == ~0ULL) {
      r = 1ULL << 63;
      ++k;
    } else {
      ++r;
    }
  }
  return ExtBits(static_cast<std::uint16_t>(k + 63 + 16383), r);
}

}  // namespace deep

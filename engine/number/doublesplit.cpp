#include "engine/number/doublesplit.h"

#include <cmath>
#include <type_traits>

#include "engine/number/mpfrscope.h"

namespace {

// On the x87 by its own conversions: hi is v rounded to the nearest double,
// and v - hi is exact in the extended type (a difference of at most 64 bits
// below hi's last). Elsewhere the same in MPFR. (A template, so that only
// the branch of the build's type is compiled.)
template <class T>
bool SplitOf(T v, double& hi, double& lo) {
  if constexpr (std::is_same_v<T, long double>) {
    hi = static_cast<double>(v);
    if (!std::isfinite(hi)) return false;
    const long double rest = v - static_cast<long double>(hi);
    lo = static_cast<double>(rest);
    if (hi == 0) lo = hi;  // keeps the sign of a zero
    if (static_cast<long double>(lo) != rest) return false;
  } else {
    MpfrNumber x(64), rest(64);
    ExtendedToMpfr(x, v);
    hi = mpfr_get_d(x, MPFR_RNDN);
    if (!std::isfinite(hi)) return false;
    mpfr_sub_d(rest, x, hi, MPFR_RNDN);  // exact: at most 64 bits
    lo = mpfr_get_d(rest, MPFR_RNDN);
    if (hi == 0) lo = hi;  // keeps the sign of a zero
    if (mpfr_cmp_d(rest, lo) != 0) return false;
  }
  return ExtToBytes(Extended(hi) + Extended(lo)) == ExtToBytes(v);
}

}  // namespace

bool SplitIntoDoubles(Extended v, double& hi, double& lo) { return SplitOf<Extended>(v, hi, lo); }

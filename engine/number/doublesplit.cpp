#include "engine/number/doublesplit.h"

#if defined(SORAPIKA_SOFT_EXTENDED)

#include "engine/number/mpfrscope.h"

// The x87 build's split (doublesplit.h) in MPFR: the same answer.
bool SplitIntoDoubles(Extended v, double& hi, double& lo) {
  MpfrNumber x(64), rest(64);
  ExtendedToMpfr(x, v);
  hi = mpfr_get_d(x, MPFR_RNDN);
  if (!std::isfinite(hi)) return false;
  mpfr_sub_d(rest, x, hi, MPFR_RNDN);  // exact: at most 64 bits
  lo = mpfr_get_d(rest, MPFR_RNDN);
  if (hi == 0) lo = hi;  // keeps the sign of a zero
  if (mpfr_cmp_d(rest, lo) != 0) return false;
  return ExtToBytes(Extended(hi) + Extended(lo)) == ExtToBytes(v);
}

#endif

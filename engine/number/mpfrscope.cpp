#include "engine/number/mpfrscope.h"


#include <cstdint>

Extended ExtendedOfMpfr(mpfr_srcptr x) {
  constexpr long kBias = 16383;
  const std::uint16_t sign = mpfr_signbit(x) ? 0x8000 : 0;
  if (mpfr_zero_p(x)) return ExtBits(sign, 0);
  if (mpfr_inf_p(x)) return ExtBits(static_cast<std::uint16_t>(sign | 0x7FFF), 0x8000000000000000ULL);
  const mpfr_exp_t e = mpfr_get_exp(x);  // |x| in [2^(e-1), 2^e)
  const long biased = static_cast<long>(e) - 1 + kBias;
  MpfrNumber t;
  // The significand as an integer: 64 bits for a normal value, the multiple
  // of 2^-16445 for a subnormal one.
  mpfr_mul_2si(t, x, biased >= 1 ? 64 - static_cast<long>(e) : kBias + 63 - 1, MPFR_RNDN);
  mpfr_abs(t, t, MPFR_RNDN);
  const auto sig = static_cast<std::uint64_t>(mpfr_get_uj(t, MPFR_RNDN));
  return ExtBits(static_cast<std::uint16_t>(sign | (biased >= 1 ? biased : 0)), sig);
}

void ExtendedToMpfr(mpfr_ptr out, Extended v) {
  constexpr long kBias = 16383;
  const std::uint16_t se = ExtSignExp(v);
  const std::uint64_t sig = ExtSignificand(v);
  const long exp = se & 0x7FFF;
  mpfr_set_uj(out, sig, MPFR_RNDN);
  mpfr_mul_2si(out, out, (exp == 0 ? 1 : exp) - kBias - 63, MPFR_RNDN);
  if (se & 0x8000) mpfr_neg(out, out, MPFR_RNDN);
}

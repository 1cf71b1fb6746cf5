/*
 * Moves numbers between MPFR, the 80-bit extended layout and decimal text. One direction lets MPFR
 * do the rounding inside a temporarily narrowed exponent range, the other rebuilds the value from
 * its bit fields. Text passes a strict scan before MPFR parses it.
 */
#include "engine/deep/deepmpfr.h"

#include <cctype>
#include <cstdint>

namespace deep {

namespace {
constexpr long kBias = 16383;
}

Extended MpfrToExtended(mpfr_srcptr x) {
  const std::uint16_t sign = mpfr_signbit(x) ? 0x8000 : 0;
  if (mpfr_zero_p(x)) return ExtBits(sign, 0);
  if (mpfr_inf_p(x)) return ExtBits(sign | 0x7FFF, 0x8000000000000000ULL);
  if (mpfr_nan_p(x)) return ExtBits(0x7FFF, 0xC000000000000000ULL);
  Mp t(64);
  {
    // One rounding into the extended format's range, subnormals included
    // (MPFR's exponents: a significand in [0.5, 1)).
    const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
    // The smallest subnormal, 2^-16445, is 0.5 * 2^-16444 in MPFR's form. These bounds are shared
    // MPFR state, so the caller's values must be put back before returning.
    mpfr_set_emin(-16444);
    mpfr_set_emax(16384);
    int tern = mpfr_set(t, x, MPFR_RNDN);
    tern = mpfr_check_range(t, tern, MPFR_RNDN);
    // The ternary value tells which way the first rounding went, so shortening to a subnormal does
    // not round twice.
    mpfr_subnormalize(t, tern, MPFR_RNDN);
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
  }
  return ExtendedOfMpfr(t);
}

void ExtendedToMpfr(mpfr_ptr out, Extended v) {
  const std::uint16_t se = ExtSignExp(v);
  const std::uint64_t sig = ExtSignificand(v);
  const long exp = se & 0x7FFF;
  mpfr_set_uj(out, sig, MPFR_RNDN);
  // Field 0 shares the scale of field 1. For 1.0 the field is 16383 and the significand 2^63, so
  // the shift is -63.
  mpfr_mul_2si(out, out, (exp == 0 ? 1 : exp) - kBias - 63, MPFR_RNDN);
  if (se & 0x8000) mpfr_neg(out, out, MPFR_RNDN);
}

bool ReadDecimal(mpfr_ptr out, const std::string& text, mpfr_rnd_t rnd) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t intStart = i;
  while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  if (i == intStart) return false;
  if (i < n && text[i] == '.') {
    ++i;
    const std::size_t fracStart = i;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == fracStart) return false;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t expStart = i;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == expStart) return false;
  }
  // The whole text must fit the grammar, since mpfr_strtofr alone also takes leading blanks, "inf"
  // and "nan".
  if (i != n) return false;
  char* end = nullptr;
  mpfr_strtofr(out, text.c_str(), &end, 10, rnd);
  return end == text.c_str() + n;
}

}  // namespace deep

// Extended constants for tests, written as decimal or hexadecimal literals
// with the suffix _x (0.21_x, 1e-4940_x, 0x1p-60_x): the literal's text
// rounded once to nearest-even in the extended format, by MPFR, the same on
// every processor and with either build of the extended type. (A long
// double literal would be the x87 value on x86-64 only.)
#pragma once

#include <stdint.h>  // before mpfr.h: declares mpfr_get_uj
#include <mpfr.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/number/extended.h"
#include "tests/support/ext_literal.h"

namespace extlit {

// The extended value nearest to the number `text` (C literal syntax,
// decimal or "0x" hexadecimal); aborts on a text MPFR does not read whole.
inline Extended Parse(const char* text) {
  const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  mpfr_set_emin(-16444);
  mpfr_set_emax(16384);
  mpfr_t x, t;
  mpfr_inits2(64, x, t, static_cast<mpfr_ptr>(nullptr));
  char* end = nullptr;
  int ternary = mpfr_strtofr(x, text, &end, 0, MPFR_RNDN);
  if (*end != '\0') {
    std::fprintf(stderr, "not a number literal: %s\n", text);
    std::abort();
  }
  ternary = mpfr_subnormalize(x, ternary, MPFR_RNDN);
  (void)ternary;
  std::uint16_t se = mpfr_signbit(x) ? 0x8000 : 0;
  std::uint64_t sig = 0;
  if (mpfr_inf_p(x)) {
    se |= 0x7FFF;
    sig = 1ULL << 63;
  } else if (!mpfr_zero_p(x)) {
    const long e = static_cast<long>(mpfr_get_exp(x)) - 1 + 16383;
    mpfr_abs(t, x, MPFR_RNDN);
    mpfr_mul_2si(t, t, e >= 1 ? 64 - (e + 1 - 16383) : 16445, MPFR_RNDN);
    sig = static_cast<std::uint64_t>(mpfr_get_uj(t, MPFR_RNDN));
    if (e >= 1) se = static_cast<std::uint16_t>(se | e);
  }
  mpfr_clears(x, t, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  return ExtBits(se, sig);
}

}  // namespace extlit

inline Extended operator""_x(const char* text) { return extlit::Parse(text); }

// Sets `d` to the exact value of the finite `v` (a pseudo-denormal read
// with exponent 1); `d` needs at least 64 bits and the default exponent range.
inline void ExtToMpfr(mpfr_ptr d, Extended v) {
  const std::uint16_t se = ExtSignExp(v);
  const int e = se & 0x7FFF;
  mpfr_set_uj(d, ExtSignificand(v), MPFR_RNDN);
  mpfr_mul_2si(d, d, (e == 0 ? 1 : e) - 16383 - 63, MPFR_RNDN);
  if ((se & 0x8000) != 0) mpfr_neg(d, d, MPFR_RNDN);
}

// The double nearest to the finite `v`.
inline double ExtToDouble(Extended v) {
  mpfr_t t;
  mpfr_init2(t, 64);
  ExtToMpfr(t, v);
  const double d = mpfr_get_d(t, MPFR_RNDN);
  mpfr_clear(t);
  return d;
}

// Special values and neighbours, by their bits.
inline Extended ExtInfinity() { return ExtBits(0x7FFF, 1ULL << 63); }
inline Extended ExtQuietNaN() { return ExtBits(0x7FFF, 3ULL << 62); }
inline Extended ExtMax() { return ExtBits(0x7FFE, ~0ULL); }
inline Extended ExtMinNormal() { return ExtBits(0x0001, 1ULL << 63); }
inline Extended ExtTrueMin() { return ExtBits(0x0000, 1); }
// 2^e for e in -16445..16383 (a subnormal power below -16382).
inline Extended ExtPow2(int e) {
  if (e < -16382) return ExtBits(0, 1ULL << (e + 16445));
  return ExtBits(static_cast<std::uint16_t>(e + 16383), 1ULL << 63);
}
inline bool ExtSignBit(Extended v) { return (ExtSignExp(v) & 0x8000) != 0; }
// Infinity or NaN.
inline bool ExtIsNonFinite(Extended v) { return (ExtSignExp(v) & 0x7FFF) == 0x7FFF; }

#if defined(__x86_64__) || defined(__i386__)
// The host's long double is the x87 format: the same ten bytes.
inline long double ToX87(Extended v) {
  const Ext10 b = ExtToBytes(v);
  long double x = 0.0L;
  std::memcpy(&x, b.data(), b.size());
  return x;
}
inline Extended FromX87(long double x) {
  Ext10 b;
  std::memcpy(b.data(), &x, b.size());
  return ExtFromBytes(b);
}
#endif

// The next extended value away from zero (finite, non-zero, canonical).
inline Extended ExtNextAway(Extended v) {
  std::uint16_t se = ExtSignExp(v);
  std::uint64_t sig = ExtSignificand(v) + 1;
  if (sig == 0) {
    sig = 1ULL << 63;
    ++se;
  }
  return ExtBits(se, sig);
}
// |v| by its sign bit.
inline Extended ExtAbs(Extended v) {
  return ExtBits(static_cast<std::uint16_t>(ExtSignExp(v) & 0x7FFF), ExtSignificand(v));
}

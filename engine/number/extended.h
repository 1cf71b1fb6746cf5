// engine/number: the numbers of the engine and their texts. This header
// chooses the extended type; softext is its software twin, decimaltext the
// one decimal grammar of every converter (extended, MPFR, GMP), numtext the
// settings panel's number texts, doublesplit the exact split of an
// extended value into two doubles, mpfrscope MPFR set to the extended
// format's range.
//
// The 80-bit extended float in which every complex-plane value is kept.
//
// `Extended` is chosen when the program is configured: the x87 unit's own
// long double on x86-64 with GCC (the default there), or the software type
// SoftExt, which gives the same ten bytes for every operation, on other
// processors or when SORAPIKA_SOFT_EXTENDED is defined (CMake option of the
// same name). Code computes with `Extended` and its operators only; values
// come from integers, from doubles (exact in both), or from their bits.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#if defined(SORAPIKA_SOFT_EXTENDED)
#include "engine/number/softext.h"
using Extended = SoftExt;
#else
static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "long double must be the x87 80-bit extended format; "
              "configure with -DSORAPIKA_SOFT_EXTENDED=ON");
using Extended = long double;
#endif

// True when `Extended` is the software type.
inline constexpr bool kSoftExtended =
#if defined(SORAPIKA_SOFT_EXTENDED)
    true;
#else
    false;
#endif

// Ten bytes of an extended value: the 64-bit significand with its explicit
// integer bit, little-endian, then the sign and 15-bit exponent word.
using Ext10 = std::array<std::uint8_t, 10>;

// Puts the calling thread's x87 unit into 64-bit-significand precision and
// round-to-nearest mode. Every thread that computes counts calls it first.
// Does nothing in a build with the software type, which touches no x87.
void SetExtendedPrecisionMode();

// The ten bytes that hold `v` (bit for bit, including NaN payloads).
Ext10 ExtToBytes(Extended v);

// The extended value whose ten bytes are `b`, taken as they stand: encodings
// that are not normal numbers are kept bit for bit.
Extended ExtFromBytes(const Ext10& b);

// The extended value with sign/exponent word `signExp` and significand
// `sig` (the constants that no double holds).
Extended ExtBits(std::uint16_t signExp, std::uint64_t sig);

// The sign/exponent word and the significand of `v`.
std::uint16_t ExtSignExp(Extended v);
std::uint64_t ExtSignificand(Extended v);

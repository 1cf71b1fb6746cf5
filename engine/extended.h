// The 80-bit extended float in which every complex-plane value is kept.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "long double must be the x87 80-bit extended format");


// Ten bytes of an extended value: the 64-bit significand with its explicit
// integer bit, little-endian, then the sign and 15-bit exponent word.
using Ext10 = std::array<std::uint8_t, 10>;

// Puts the calling thread's x87 unit into 64-bit-significand precision and
// round-to-nearest mode. Every thread that computes counts calls it first.
void SetExtendedPrecisionMode();

// The ten bytes that hold `v` (bit for bit, including NaN payloads).
Ext10 ExtToBytes(long double v);

// The extended value whose ten bytes are `b`, taken as they stand: encodings
// that are not normal numbers are kept bit for bit.
long double ExtFromBytes(const Ext10& b);


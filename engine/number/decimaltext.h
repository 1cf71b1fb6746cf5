// The grammar of the program's number texts, in one place.
//
// A decimal number is read in two forms:
//   plain (view texts, exact views, zoom paths, the deep engine):
//     [+-]digits[.digits][(e|E)[+-]digits], nothing else;
//   panel (the settings panel and the mouse readouts): spaces before and
//     after, the program's decimal separator for the point, digits optional
//     on either side of it (at least a digit or the separator), the same
//     exponent.
// SplitDecimal checks a text against a form and gives its parts; the
// converters (MPFR in engine/deep/deepmpfr.cpp, GMP rationals in
// engine/view/zoompath.cpp, the extended type here) read the parts and keep
// their own range rules.
//
// Integers: DigitValue is the one digit loop (any base up to 16, refusing a
// value past a limit as soon as a prefix passes it); SignedInt32 is the
// 32-bit decimal integer [+-]digits shared by the panel's grammar (which
// adds spaces and "$" hexadecimal, engine/number/numtext.h) and the view
// text's.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/number/extended.h"

// Which decimal form a text is read in.
struct DecimalForm {
  std::string_view point = ".";  // the decimal point (not empty)
  bool spaces = false;           // blanks (' ' only) before and after the number
  bool optionalDigits = false;   // digits optional on either side of the point
};

// The plain form.
inline constexpr DecimalForm kPlainDecimal{};

// The parts of a decimal text, as views into it. expDigits is empty when
// the text has no exponent (an exponent always has digits).
struct DecimalParts {
  bool negative = false;  // a "-" before the digits
  std::string_view intDigits, fracDigits;
  bool point = false;  // the point is written
  bool expNegative = false;
  std::string_view expDigits;
};

// The parts of `text` when it is a decimal number of `form`; nothing when
// it is not.
std::optional<DecimalParts> SplitDecimal(std::string_view text, const DecimalForm& form = kPlainDecimal);

// How a decimal number reads into the extended type.
enum class ExtendedRead { kOk, kNotDecimal, kOverflow };

// The extended value nearest to the number of `parts` (one rounding to
// nearest-even; underflow gives zero or a subnormal, the sign kept); overflow
// when it is beyond the extended range. Exponents are read whatever their
// size: one beyond any that can matter is read as one that just cannot.
ExtendedRead ReadExtended(const DecimalParts& parts, Extended& out);

// The value of `digits` in `base` (2..16; letters of either case above 9):
// zero when `digits` is empty; nothing when a character is not a digit of
// the base or when the value, digit by digit, passes `limit` (at most
// 2^59, so that no step overflows).
std::optional<std::uint64_t> DigitValue(std::string_view digits, unsigned base, std::uint64_t limit);

// An optional sign and decimal digits to the end (at least one), a value in
// the 32-bit range; nothing otherwise.
std::optional<std::int32_t> SignedInt32(std::string_view text);

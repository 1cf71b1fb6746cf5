// Number texts and parsers of the settings panel and the mouse readouts.
// All are pure except for the decimal separator, which is read once from the
// user's locale when the program starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/number/extended.h"

// The decimal separator used in both directions (a full stop by default).
// The conversions below depend on nothing else of the C library's locale.
const std::string& DecimalSeparator();
// Reads the separator from the user's locale (setlocale(LC_ALL, "") and its
// LC_NUMERIC decimal point); a full stop when the locale gives none. Sets
// LC_NUMERIC back to "C" afterwards. Called once at program start.
void InitDecimalSeparatorFromLocale();
// Sets the separator directly (tests); an empty one means a full stop. The
// separator may change only while no other thread converts numbers.
void SetDecimalSeparator(std::string sep);

// Decimal digits with a leading "-" when negative; no blanks, no grouping.
std::string IntToText(std::int32_t v);

// The general format with `digits` significant digits (15 for the panel):
// rounded half up from the exact decimal value, trailing zeros dropped;
// plain when -3 <= e <= digits, otherwise scientific ("7.62939453125E-5",
// "1E15"); zero (either sign) is "0"; not finite gives "INF" or "NAN".
// `digits` is taken in 1..64.
std::string GeneralText(Extended v, int digits);

// GeneralText(v, 15): the real-number text of the settings panel.
std::string RealToText(Extended v);

// Fixed-point text: rounded to at most `sigDigits` significant digits and at
// most `decimals` decimals, printed with exactly `decimals` decimals
// (-1.375 with 12, 9 gives "-1.375000000"). A value with more than
// `sigDigits` digits before the point after rounding gives
// GeneralText(v, sigDigits). A value that rounds to zero has no sign.
// `sigDigits` is taken in 1..64, `decimals` in 0..64.
std::string FixedText(Extended v, int sigDigits, int decimals);

// The corner texts written by a click in the picture (12 digits, 9 decimals).
inline std::string ClickCornerText(Extended v) { return FixedText(v, 12, 9); }
// The cursor coordinate readout (11 digits, 8 decimals).
inline std::string CursorText(Extended v) { return FixedText(v, 11, 8); }

// Integer parser: optional leading spaces, optional sign, decimal digits to
// the end, value in 32-bit range; or, without a sign, "$" and hexadecimal
// digits of a value that fits in 32 bits, taken as a bit pattern (the digit
// loop and the decimal integer of engine/number/decimaltext.h).
std::optional<std::int32_t> ParseInt(std::string_view text);

// Real-number parser: optional leading spaces, optional sign, digits with at
// most one decimal separator (at least a digit or the separator), optional
// exponent ("E" or "e", optional sign, digits), optional trailing spaces;
// so a separator without digits (".", "-.e5") reads as zero (the panel's
// form of the decimal grammar, engine/number/decimaltext.h).
// Rounds correctly to the extended format; overflow fails, underflow gives
// zero or a subnormal.
std::optional<Extended> ParseReal(std::string_view text);

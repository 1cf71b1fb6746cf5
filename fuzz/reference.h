// Reference answers for the fuzz targets, computed without the engine's
// number code: values are decoded from their bits and rounded with MPFR,
// texts are formatted by hand and the grammars are matched by small state
// machines written for these checks only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/number/extended.h"

namespace ref {

using Bytes10 = std::array<std::uint8_t, 10>;

// What ten bytes of the x87 extended format hold.
enum class ExtKind {
  kZero,      // exponent 0, significand 0 (either sign)
  kFinite,    // normal, subnormal, or pseudo-subnormal (exponent 0, integer bit 1)
  kInfinity,  // exponent all ones, significand 8000000000000000
  kNaN,       // exponent all ones, integer bit 1, other fraction bits
  kInvalid,   // integer bit 0 with a non-zero exponent: unnormals, pseudo-infinities
              // and pseudo-NaNs, which the x87 treats as invalid operands
};
ExtKind Classify(const Bytes10& b);

// The ten value bytes of an extended value, and the value of ten bytes.
Bytes10 BytesOf(Extended v);
Extended ValueOf(const Bytes10& b);

// The decimal separator that an input byte selects: ',' gives ",", 0xD9
// gives the two-byte Arabic decimal separator "٫", anything else ".".
std::string SeparatorFor(std::uint8_t selector);

// A finite value rounded half up to 15 significant digits: its text in the
// settings panel's general format and the extended value of that text.
struct Shown {
  std::string text;
  Bytes10 value{};  // what the text reads back as (+0 for a zero)
  bool readable = false;  // false for INF and NAN, which do not read back
};
Shown RealShown(const Bytes10& b, const std::string& sep);

// The integer parser's answer for `text`: nullopt when it must fail.
std::optional<std::int32_t> ExpectInt(std::string_view text);

// The real-number parser's answer for `text` with separator `sep`: nullopt
// when it must fail (bad grammar or overflow), otherwise the ten bytes.
std::optional<Bytes10> ExpectReal(std::string_view text, const std::string& sep);

// Hex dump for failure messages.
std::string Hex(const std::uint8_t* data, std::size_t size);
// Prints `what` with a dump of the input and aborts, so that libFuzzer
// records the input as a finding.
[[noreturn]] void Fail(const std::string& what, const std::uint8_t* data, std::size_t size);

}  // namespace ref

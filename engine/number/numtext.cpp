// Number texts and parsers.
//
// Every decimal digit and every parsed value comes from MPFR, on the exact
// value of the ten bytes, so that both builds of the extended type (the x87
// and the software one) show and read the same texts on every processor.
// A value goes to MPFR exactly (its 64-bit significand and a power of two);
// mpfr_get_str rounding toward zero gives an exact prefix of its decimal
// expansion, on which the half-up rounding below decides. A text is split by
// the panel's form of the decimal grammar and read by ReadExtended
// (engine/number/decimaltext.h): mpfr_strtofr at a 64-bit significand within
// the extended exponent range, then mpfr_subnormalize, one correct rounding
// to nearest-even, also for subnormal results. The program's own separator
// is put in and taken out here; the C library's locale is never consulted.
#include "engine/number/numtext.h"

#include <stdint.h>  // before mpfr.h: declares mpfr_get_uj and mpfr_set_uj
#include <mpfr.h>

#include "engine/number/mpfrscope.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <string>
#include <utility>

#include "engine/number/decimaltext.h"
#include "engine/number/extended.h"

namespace {

// Largest digit count honoured by GeneralText and FixedText.
constexpr int kMaxDigits = 64;

std::string& SeparatorStorage() {
  static std::string sep = ".";
  return sep;
}

// A 64-bit MPFR number for the scope's lifetime.
using Mpfr = MpfrNumber;

constexpr int kBias = 16383;

// An operand value by its parts (after AsOperand: no odd encodings left).
struct Parts {
  bool sign;
  int exp;  // the biased exponent, 0..0x7FFF
  std::uint64_t sig;
};

Parts PartsOf(Extended v) {
  const std::uint16_t se = ExtSignExp(v);
  return {(se & 0x8000) != 0, se & 0x7FFF, ExtSignificand(v)};
}

bool IsFinite(const Parts& v) { return v.exp != 0x7FFF; }
bool IsZero(const Parts& v) { return v.exp == 0 && v.sig == 0; }

// A non-negative decimal value 0.d1d2d3... x 10^exp. Empty digits: zero.
struct Decimal {
  std::string digits;
  int exp = 0;
};

// The first `count` (at least 2) significant digits of |v| (finite, non-zero),
// cut off, not rounded: an exact prefix of its decimal expansion.
Decimal PrintDigits(const Parts& v, int count) {
  ExtendedRangeScope range;
  Mpfr x;
  // sig x 2^(e - 16383 - 63), with e = 1 for a subnormal or pseudo-denormal;
  // both steps are exact.
  mpfr_set_uj(x.get(), v.sig, MPFR_RNDN);
  mpfr_mul_2si(x.get(), x.get(), std::max(v.exp, 1) - kBias - 63, MPFR_RNDN);
  mpfr_exp_t e10 = 0;
  char* digits =
      mpfr_get_str(nullptr, &e10, 10, static_cast<std::size_t>(count), x.get(), MPFR_RNDZ);
  Decimal d;
  d.digits = digits;
  d.exp = static_cast<int>(e10);
  mpfr_free_str(digits);
  return d;
}

// `d` rounded half up to `keep` significant digits (keep may be zero or
// negative: the rounding place lies above the first digit). The result has
// no trailing zeros; empty digits when it is zero.
Decimal RoundHalfUp(const Decimal& d, int keep) {
  Decimal r;
  r.exp = d.exp;
  if (keep < 0) return Decimal{};
  const bool up = static_cast<std::size_t>(keep) < d.digits.size() &&
                  d.digits[static_cast<std::size_t>(keep)] >= '5';
  r.digits = d.digits.substr(0, std::min(d.digits.size(), static_cast<std::size_t>(keep)));
  if (up) {
    int i = static_cast<int>(r.digits.size()) - 1;
    while (i >= 0 && r.digits[static_cast<std::size_t>(i)] == '9') {
      r.digits.pop_back();
      --i;
    }
    if (i < 0) {
      r.digits = "1";
      ++r.exp;
    } else {
      ++r.digits[static_cast<std::size_t>(i)];
    }
  }
  while (!r.digits.empty() && r.digits.back() == '0') r.digits.pop_back();
  if (r.digits.empty()) return Decimal{};
  return r;
}

// |v| (finite, non-zero) rounded half up at the place chosen by `keepFor`,
// which maps the decimal exponent of |v| to the number of significant digits
// to keep. `maxKeep` bounds what keepFor returns. The prefix is exact, so
// the digit after the kept ones decides: 5 or more is half or more.
template <typename KeepFor>
Decimal RoundValue(const Parts& v, int maxKeep, KeepFor keepFor) {
  const Decimal d = PrintDigits(v, std::max(maxKeep, 1) + 1);
  return RoundHalfUp(d, keepFor(d.exp));
}

const char* NonFiniteText(const Parts& v) { return (v.sig << 1) != 0 ? "NAN" : "INF"; }

}  // namespace

const std::string& DecimalSeparator() { return SeparatorStorage(); }

void InitDecimalSeparatorFromLocale() {
  std::string sep;
  if (std::setlocale(LC_ALL, "") != nullptr) {
    const lconv* lc = std::localeconv();
    if (lc != nullptr && lc->decimal_point != nullptr) sep = lc->decimal_point;
  }
  // Other code of the process may print or read numbers with the C library;
  // keep its numeric conventions those of the "C" locale.
  std::setlocale(LC_NUMERIC, "C");
  SetDecimalSeparator(std::move(sep));
}

void SetDecimalSeparator(std::string sep) {
  SeparatorStorage() = sep.empty() ? std::string(".") : std::move(sep);
}

std::string IntToText(std::int32_t v) {
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// The value that the arithmetic takes from the bits of `v`. A record read
// from a file may hold encodings that are not normal numbers: the x87 unit
// reads a pseudo-denormal (exponent 0, integer bit set) as the normal number
// 2^-16382 times its significand, and rejects unnormals, pseudo-infinities
// and pseudo-NaNs as operands (giving a NaN), while their bits read
// otherwise. One multiplication by 1, hidden from the optimiser, gives the
// arithmetic's own value.
static Extended AsOperand(Extended v) {
  Extended one = 1;
  asm volatile("" : "+m"(one));
  return v * one;
}

std::string GeneralText(Extended value, int digits) {
  const Parts v = PartsOf(AsOperand(value));
  if (!IsFinite(v)) return NonFiniteText(v);
  if (IsZero(v)) return "0";
  const int p = std::clamp(digits, 1, kMaxDigits);
  const Decimal r = RoundValue(v, p, [p](int) { return p; });
  const std::string& sep = DecimalSeparator();
  const int e = r.exp;
  const int n = static_cast<int>(r.digits.size());
  std::string out = v.sign ? "-" : "";
  if (e >= -3 && e <= p) {
    if (e <= 0) {
      out += '0';
      out += sep;
      out.append(static_cast<std::size_t>(-e), '0');
      out += r.digits;
    } else {
      out += r.digits.substr(0, static_cast<std::size_t>(std::min(e, n)));
      if (n < e) out.append(static_cast<std::size_t>(e - n), '0');
      if (n > e) {
        out += sep;
        out += r.digits.substr(static_cast<std::size_t>(e));
      }
    }
  } else {
    out += r.digits[0];
    if (n > 1) {
      out += sep;
      out += r.digits.substr(1);
    }
    out += 'E';
    out += IntToText(e - 1);
  }
  return out;
}

std::string RealToText(Extended v) { return GeneralText(v, 15); }

std::string FixedText(Extended value, int sigDigits, int decimals) {
  const Parts v = PartsOf(AsOperand(value));
  if (!IsFinite(v)) return NonFiniteText(v);
  const int s = std::clamp(sigDigits, 1, kMaxDigits);
  const int dec = std::clamp(decimals, 0, kMaxDigits);
  Decimal r;
  if (!IsZero(v)) r = RoundValue(v, s, [s, dec](int e) { return std::min(s, e + dec); });
  if (!r.digits.empty() && r.exp > s) return GeneralText(value, s);
  std::string out = (!r.digits.empty() && v.sign) ? "-" : "";
  const auto digitAt = [&r](int i) {  // i-th digit of 0.digits, '0' outside
    return (i >= 0 && static_cast<std::size_t>(i) < r.digits.size())
               ? r.digits[static_cast<std::size_t>(i)]
               : '0';
  };
  if (r.digits.empty() || r.exp <= 0) {
    out += '0';
  } else {
    for (int i = 0; i < r.exp; ++i) out += digitAt(i);
  }
  if (dec > 0) {
    out += DecimalSeparator();
    for (int i = 0; i < dec; ++i) out += digitAt(r.exp + i);
  }
  return out;
}

std::optional<std::int32_t> ParseInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && text[i] == '$') {
    ++i;
    if (i == text.size()) return std::nullopt;
    const std::optional<std::uint64_t> value = DigitValue(text.substr(i), 16, 0xFFFFFFFFu);
    if (!value) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
  }
  return SignedInt32(text.substr(i));
}

std::optional<Extended> ParseReal(std::string_view text) {
  const std::optional<DecimalParts> p =
      SplitDecimal(text, DecimalForm{DecimalSeparator(), /*spaces=*/true, /*optionalDigits=*/true});
  if (!p) return std::nullopt;
  Extended v = 0;
  if (ReadExtended(*p, v) != ExtendedRead::kOk) return std::nullopt;
  return v;
}

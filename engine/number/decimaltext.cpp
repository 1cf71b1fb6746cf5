#include "engine/number/decimaltext.h"

#include <stdint.h>  // before mpfr.h: declares mpfr_get_uj and mpfr_set_uj
#include <mpfr.h>

#include "engine/number/mpfrscope.h"

#include <charconv>
#include <string>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a digit in bases up to 16, -1 for any other character.
int DigitOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<DecimalParts> SplitDecimal(std::string_view t, const DecimalForm& form) {
  DecimalParts p;
  std::size_t i = 0;
  const std::size_t n = t.size();
  const auto digitsFrom = [&](std::size_t from) {
    std::size_t j = from;
    while (j < n && IsDigit(t[j])) ++j;
    return j;
  };
  const auto skipSpaces = [&] {
    if (form.spaces)
      while (i < n && t[i] == ' ') ++i;
  };
  skipSpaces();
  if (i < n && (t[i] == '+' || t[i] == '-')) p.negative = t[i++] == '-';
  std::size_t j = digitsFrom(i);
  if (j == i && !form.optionalDigits) return std::nullopt;
  p.intDigits = t.substr(i, j - i);
  i = j;
  if (t.substr(i, form.point.size()) == form.point) {
    p.point = true;
    i += form.point.size();
    j = digitsFrom(i);
    if (j == i && !form.optionalDigits) return std::nullopt;
    p.fracDigits = t.substr(i, j - i);
    i = j;
  }
  if (p.intDigits.empty() && p.fracDigits.empty() && !p.point) return std::nullopt;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) p.expNegative = t[i++] == '-';
    j = digitsFrom(i);
    if (j == i) return std::nullopt;
    p.expDigits = t.substr(i, j - i);
    i = j;
  }
  skipSpaces();
  if (i != n) return std::nullopt;
  return p;
}

ExtendedRead ReadExtended(const DecimalParts& p, Extended& out) {
  // The same number in the grammar that mpfr_strtofr reads in base 10.
  std::string c = p.negative ? "-" : "";
  c += p.intDigits.empty() ? std::string_view("0") : p.intDigits;
  c += '.';
  c += p.fracDigits.empty() ? std::string_view("0") : p.fracDigits;
  if (!p.expDigits.empty()) {
    // An exponent beyond any that can matter is read as one that just
    // cannot: MPFR's own exponent arithmetic wraps for exponents past the
    // range of a long together with leading zeros in the digits (it gives
    // 0.0001e-10^22 as infinity). With d characters before it, a number of
    // exponent magnitude 100000 + d or more is far outside the extended
    // range (about 10^+-4951) whatever its digits: the same overflow or
    // zero.
    const std::uint64_t clamp = 100000 + c.size();
    const std::uint64_t e = DigitValue(p.expDigits, 10, clamp - 1).value_or(clamp);
    char buf[24];
    c += p.expNegative ? "e-" : "e";
    c.append(buf, std::to_chars(buf, buf + sizeof buf, e).ptr);
  }
  ExtendedRangeScope range;
  MpfrNumber x;
  char* end = nullptr;
  int ternary = mpfr_strtofr(x.get(), c.c_str(), &end, 10, MPFR_RNDN);
  if (end != c.c_str() + c.size()) return ExtendedRead::kNotDecimal;
  ternary = mpfr_subnormalize(x.get(), ternary, MPFR_RNDN);
  (void)ternary;
  if (mpfr_inf_p(x.get()) || mpfr_nan_p(x.get())) return ExtendedRead::kOverflow;
  out = ExtendedOfMpfr(x.get());
  return ExtendedRead::kOk;
}

std::optional<std::uint64_t> DigitValue(std::string_view digits, unsigned base, std::uint64_t limit) {
  std::uint64_t v = 0;
  for (const char ch : digits) {
    const int d = DigitOf(ch);
    if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
    v = v * base + static_cast<unsigned>(d);
    if (v > limit) return std::nullopt;
  }
  return v;
}

std::optional<std::int32_t> SignedInt32(std::string_view t) {
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return std::nullopt;
  const std::optional<std::uint64_t> v = DigitValue(t.substr(i), 10, negative ? 2147483648u : 2147483647u);
  if (!v) return std::nullopt;
  const auto value = static_cast<std::int64_t>(*v);
  return static_cast<std::int32_t>(negative ? -value : value);
}

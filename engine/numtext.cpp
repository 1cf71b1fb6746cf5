// Number texts and parsers.
//
// Every decimal digit comes from glibc's printf, which prints the exact
// decimal value of a long double, and every parsed value from strtold, which
// rounds correctly. Both run under a private "C" locale object, so the
// process's LC_NUMERIC never changes what they read or write; the program's
// own separator is put in and taken out here.
//
// Rounding is half up on the exact decimal expansion. printf is asked for a
// prefix of that expansion only (kPrefixExtra digits beyond those kept); the
// prefix is itself rounded by printf, which can move the half-way decision
// only when the printed digits after the ones kept read "5000...0". In that
// one case the full expansion is printed and the decision made on it.
#include "engine/numtext.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace {

// Digits printed beyond the ones that are kept.
constexpr int kPrefixExtra = 25;
// Significant digits that hold the exact decimal value of any long double:
// at most about 11,515 for the smallest subnormals (m × 2^-16445 with a
// 64-bit m), at most 4,933 for the largest values.
constexpr int kExactDigits = 12000;
// Largest digit count honoured by GeneralText and FixedText.
constexpr int kMaxDigits = 64;

std::string& SeparatorStorage() {
  static std::string sep = ".";
  return sep;
}

// The "C" locale, created once and never changed.
locale_t CLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Switches the calling thread to the "C" locale for its lifetime.
class CLocaleScope {
 public:
  CLocaleScope() : old_(uselocale(CLocale())) {}
  ~CLocaleScope() { uselocale(old_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t old_;
};

// A non-negative decimal value 0.d1d2d3... × 10^exp. Empty digits: zero.
struct Decimal {
  std::string digits;
  int exp = 0;
};

// The first `sig` significant digits of |v| (finite, non-zero), rounded by
// printf; the exact expansion when sig is at least kExactDigits.
Decimal PrintDigits(long double v, int sig) {
  std::string buf(static_cast<std::size_t>(sig) + 32, '\0');
  int n;
  {
    CLocaleScope c;
    n = std::snprintf(buf.data(), buf.size(), "%.*Le", sig - 1, std::fabs(v));
  }
  buf.resize(static_cast<std::size_t>(std::max(n, 0)));
  // "d.ddd...e[+-]xx" in the C locale.
  Decimal d;
  const std::size_t epos = buf.find('e');
  for (std::size_t i = 0; i < epos; ++i) {
    if (buf[i] >= '0' && buf[i] <= '9') d.digits.push_back(buf[i]);
  }
  int e10 = 0;
  std::from_chars(buf.data() + epos + 1 + (buf[epos + 1] == '+'), buf.data() + buf.size(), e10);
  d.exp = e10 + 1;
  return d;
}

// True when the digits from index `keep` on read "5" and then only zeros,
// the one pattern whose half-way decision a rounded prefix cannot settle.
bool HalfwayPattern(const Decimal& d, int keep) {
  if (keep < 0 || static_cast<std::size_t>(keep) >= d.digits.size()) return false;
  if (d.digits[static_cast<std::size_t>(keep)] != '5') return false;
  return std::all_of(d.digits.begin() + keep + 1, d.digits.end(), [](char c) { return c == '0'; });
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
// to keep. `maxKeep` bounds what keepFor returns.
template <typename KeepFor>
Decimal RoundValue(long double v, int maxKeep, KeepFor keepFor) {
  Decimal d = PrintDigits(v, std::max(maxKeep, 1) + kPrefixExtra);
  int keep = keepFor(d.exp);
  if (HalfwayPattern(d, keep)) {
    d = PrintDigits(v, kExactDigits);
    keep = keepFor(d.exp);
  }
  return RoundHalfUp(d, keep);
}

const char* NonFiniteText(long double v) { return std::isnan(v) ? "NAN" : "INF"; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
// and pseudo-NaNs as operands (giving a NaN), while printf reads their bits
// otherwise. One multiplication by 1, hidden from the optimiser, gives the
// arithmetic's own value.
static long double AsOperand(long double v) {
  long double one = 1.0L;
  asm volatile("" : "+m"(one));
  return v * one;
}

std::string GeneralText(long double v, int digits) {
  v = AsOperand(v);
  if (!std::isfinite(v)) return NonFiniteText(v);
  if (v == 0) return "0";
  const int p = std::clamp(digits, 1, kMaxDigits);
  const Decimal r = RoundValue(v, p, [p](int) { return p; });
  const std::string& sep = DecimalSeparator();
  const int e = r.exp;
  const int n = static_cast<int>(r.digits.size());
  std::string out = std::signbit(v) ? "-" : "";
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

std::string RealToText(long double v) { return GeneralText(v, 15); }

std::string FixedText(long double v, int sigDigits, int decimals) {
  v = AsOperand(v);
  if (!std::isfinite(v)) return NonFiniteText(v);
  const int s = std::clamp(sigDigits, 1, kMaxDigits);
  const int dec = std::clamp(decimals, 0, kMaxDigits);
  Decimal r;
  if (v != 0) r = RoundValue(v, s, [s, dec](int e) { return std::min(s, e + dec); });
  if (!r.digits.empty() && r.exp > s) return GeneralText(v, s);
  std::string out = (!r.digits.empty() && std::signbit(v)) ? "-" : "";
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
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
      const int h = HexValue(text[i]);
      if (h < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint64_t>(h);
      if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::optional<long double> ParseReal(std::string_view text) {
  const std::string& sep = DecimalSeparator();
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto digitsFrom = [&](std::size_t from) {
    std::size_t j = from;
    while (j < n && IsDigit(text[j])) ++j;
    return j;
  };
  while (i < n && text[i] == ' ') ++i;
  // The same number in the grammar of strtold's C locale: sign, digits,
  // ".", digits, "e", sign, digits; nothing that strtold reads differently.
  std::string c;
  if (i < n && (text[i] == '+' || text[i] == '-')) c += text[i++];
  std::size_t j = digitsFrom(i);
  const std::string_view intDigits = text.substr(i, j - i);
  i = j;
  bool hasSep = false;
  std::string_view fracDigits;
  if (text.substr(i, sep.size()) == sep) {
    hasSep = true;
    i += sep.size();
    j = digitsFrom(i);
    fracDigits = text.substr(i, j - i);
    i = j;
  }
  if (intDigits.empty() && fracDigits.empty() && !hasSep) return std::nullopt;
  c += intDigits.empty() ? std::string_view("0") : intDigits;
  c += '.';
  c += fracDigits.empty() ? std::string_view("0") : fracDigits;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    c += 'e';
    if (i < n && (text[i] == '+' || text[i] == '-')) c += text[i++];
    j = digitsFrom(i);
    if (j == i) return std::nullopt;
    c += text.substr(i, j - i);
    i = j;
  }
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return std::nullopt;

  char* end = nullptr;
  const long double value = strtold_l(c.c_str(), &end, CLocale());
  if (end != c.c_str() + c.size() || std::isinf(value)) return std::nullopt;
  return value;
}

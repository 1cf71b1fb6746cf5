#include "fuzz/reference.h"

#include <gmp.h>
#include <mpfr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ref {

namespace {

constexpr int kBias = 16383;
constexpr int kExpMax = 0x7FFF;
constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;

std::uint64_t Significand(const Bytes10& b) {
  std::uint64_t m = 0;
  for (int i = 7; i >= 0; --i) m = (m << 8) | b[static_cast<std::size_t>(i)];
  return m;
}
int ExponentField(const Bytes10& b) { return (b[8] | (b[9] << 8)) & kExpMax; }
bool SignBit(const Bytes10& b) { return (b[9] & 0x80) != 0; }

Bytes10 Pack(bool negative, int exponent, std::uint64_t m) {
  Bytes10 b{};
  for (std::size_t i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(m >> (8 * i));
  const unsigned word = static_cast<unsigned>(exponent) | (negative ? 0x8000u : 0u);
  b[8] = static_cast<std::uint8_t>(word & 0xFF);
  b[9] = static_cast<std::uint8_t>(word >> 8);
  return b;
}

// MPFR set up as the extended format: a 64-bit significand, the normal
// exponent range of the x87 and, with Subnormalize, its subnormals.
struct ExtendedMpfr {
  ExtendedMpfr() {
    mpfr_set_emin(-16444);  // 2^-16445, the smallest subnormal, is 0.1 * 2^-16444
    mpfr_set_emax(16384);
  }
};
const ExtendedMpfr kSetUp;

class Mp {
 public:
  Mp() { mpfr_init2(x_, 64); }
  ~Mp() { mpfr_clear(x_); }
  Mp(const Mp&) = delete;
  Mp& operator=(const Mp&) = delete;
  mpfr_ptr get() { return x_; }

 private:
  mpfr_t x_;
};

// The exact value of finite bytes: significand × 2^(exponent − 16383 − 63),
// where exponent 0 stands for the subnormal exponent 1.
void ExactValue(const Bytes10& b, mpfr_ptr x) {
  const int e = ExponentField(b) == 0 ? 1 : ExponentField(b);
  mpfr_set_ui(x, Significand(b), MPFR_RNDN);  // exact: 64 bits of precision
  mpfr_mul_2si(x, x, e - kBias - 63, MPFR_RNDN);  // exact: a power of two
  if (SignBit(b)) mpfr_neg(x, x, MPFR_RNDN);
}

// The bytes of an MPFR value that already lies on the extended grid.
Bytes10 EncodeGridValue(mpfr_ptr x) {
  const bool negative = mpfr_signbit(x) != 0;
  if (mpfr_zero_p(x)) return Pack(negative, 0, 0);
  mpz_t z;
  mpz_init(z);
  const long e2 = mpfr_get_z_2exp(z, x);  // x = z * 2^e2, |z| has 64 bits
  mpz_abs(z, z);
  std::uint64_t m = mpz_get_ui(z);
  mpz_clear(z);
  if ((m & kIntegerBit) == 0) std::abort();  // not a 64-bit significand
  long biased = e2 + 63 + kBias;
  if (biased >= kExpMax) std::abort();  // overflow is handled by the callers
  if (biased < 1) {
    const long shift = 1 - biased;
    if (shift >= 64 || (m & ((std::uint64_t{1} << shift) - 1)) != 0) std::abort();
    m >>= shift;
    biased = 0;
  }
  return Pack(negative, static_cast<int>(biased), m);
}

// Rounds a decimal string (MPFR's syntax) to the extended format; nullopt on
// overflow.
std::optional<Bytes10> RoundDecimal(const std::string& decimal) {
  Mp x;
  char* end = nullptr;
  int t = mpfr_strtofr(x.get(), decimal.c_str(), &end, 10, MPFR_RNDN);
  if (end != decimal.c_str() + decimal.size()) std::abort();
  t = mpfr_subnormalize(x.get(), t, MPFR_RNDN);
  (void)t;
  if (mpfr_inf_p(x.get())) return std::nullopt;
  return EncodeGridValue(x.get());
}

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
bool IsHexLetter(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string StripLeadingZeros(std::string s) {
  const std::size_t k = s.find_first_not_of('0');
  return k == std::string::npos ? std::string() : s.substr(k);
}

}  // namespace

ExtKind Classify(const Bytes10& b) {
  const std::uint64_t m = Significand(b);
  const int e = ExponentField(b);
  if (e == 0) return m == 0 ? ExtKind::kZero : ExtKind::kFinite;
  if ((m & kIntegerBit) == 0) return ExtKind::kInvalid;
  if (e == kExpMax) return m == kIntegerBit ? ExtKind::kInfinity : ExtKind::kNaN;
  return ExtKind::kFinite;
}

Bytes10 BytesOf(Extended v) {
  const Ext10 e = ExtToBytes(v);
  Bytes10 b{};
  std::memcpy(b.data(), e.data(), b.size());
  return b;
}

Extended ValueOf(const Bytes10& b) {
  Ext10 e;
  std::memcpy(e.data(), b.data(), e.size());
  return ExtFromBytes(e);
}

std::string SeparatorFor(std::uint8_t selector) {
  if (selector == ',') return ",";
  if (selector == 0xD9) return "\xD9\xAB";  // U+066B ARABIC DECIMAL SEPARATOR
  return ".";
}

Shown RealShown(const Bytes10& b, const std::string& sep) {
  Shown s;
  switch (Classify(b)) {
    case ExtKind::kZero:
      s.text = "0";
      s.value = Pack(false, 0, 0);
      s.readable = true;
      return s;
    case ExtKind::kInfinity:
      s.text = "INF";
      return s;
    case ExtKind::kNaN:
    case ExtKind::kInvalid:
      s.text = "NAN";
      return s;
    case ExtKind::kFinite:
      break;
  }
  Mp x;
  ExactValue(b, x.get());
  const bool negative = mpfr_signbit(x.get()) != 0;
  mpfr_abs(x.get(), x.get(), MPFR_RNDN);
  // The first sixteen digits of the exact expansion (truncated); |x| is
  // 0.d1d2...d16... × 10^e.
  mpfr_exp_t e = 0;
  char* raw = mpfr_get_str(nullptr, &e, 10, 16, x.get(), MPFR_RNDZ);
  std::string digits = raw;
  mpfr_free_str(raw);
  if (digits.size() != 16) std::abort();
  // Half up at the fifteenth digit: the sixteenth digit alone decides.
  const bool up = digits[15] >= '5';
  digits.resize(15);
  if (up) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++e;
    } else {
      ++digits[i - 1];
    }
  }
  while (digits.back() == '0') digits.pop_back();

  const long n = static_cast<long>(digits.size());
  std::string t = negative ? "-" : "";
  if (e >= -3 && e <= 15) {
    if (e <= 0) {
      t += "0" + sep + std::string(static_cast<std::size_t>(-e), '0') + digits;
    } else if (n <= e) {
      t += digits + std::string(static_cast<std::size_t>(e - n), '0');
    } else {
      t += digits.substr(0, static_cast<std::size_t>(e)) + sep +
           digits.substr(static_cast<std::size_t>(e));
    }
  } else {
    t += digits.substr(0, 1);
    if (n > 1) t += sep + digits.substr(1);
    t += "E" + std::to_string(static_cast<long>(e) - 1);
  }
  s.text = t;
  const std::optional<Bytes10> v =
      RoundDecimal((negative ? "-0." : "0.") + digits + "e" + std::to_string(static_cast<long>(e)));
  if (!v) std::abort();  // 15 digits of a finite value never overflow
  s.value = *v;
  s.readable = true;
  return s;
}

std::optional<std::int32_t> ExpectInt(std::string_view text) {
  // States: 0 leading blanks, 1 after a sign, 2 decimal digits, 3 after "$",
  // 4 hexadecimal digits. Accepting: 2 and 4.
  int state = 0;
  bool negative = false;
  std::string digits;
  for (const char c : text) {
    switch (state) {
      case 0:
        if (c == ' ') break;
        if (c == '+' || c == '-') {
          negative = c == '-';
          state = 1;
        } else if (c == '$') {
          state = 3;
        } else if (IsDigitChar(c)) {
          digits += c;
          state = 2;
        } else {
          return std::nullopt;
        }
        break;
      case 1:
      case 2:
        if (!IsDigitChar(c)) return std::nullopt;
        digits += c;
        state = 2;
        break;
      case 3:
      case 4:
        if (!IsDigitChar(c) && !IsHexLetter(c)) return std::nullopt;
        digits += c;
        state = 4;
        break;
    }
  }
  if (state != 2 && state != 4) return std::nullopt;
  const std::string sig = StripLeadingZeros(digits);
  if (state == 4) {
    if (sig.size() > 8) return std::nullopt;
    const auto u = static_cast<std::uint32_t>(sig.empty() ? 0 : std::strtoul(sig.c_str(), nullptr, 16));
    std::int32_t v;
    std::memcpy(&v, &u, sizeof v);
    return v;
  }
  if (sig.size() > 10) return std::nullopt;
  const long long magnitude = sig.empty() ? 0 : std::atoll(sig.c_str());
  const long long v = negative ? -magnitude : magnitude;
  if (v < -2147483648LL || v > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::optional<Bytes10> ExpectReal(std::string_view text, const std::string& sep) {
  // States: 0 leading blanks, 1 after a sign, 2 integer digits, 3 a
  // separator without integer digits, 4 fraction digits (or a separator
  // after integer digits), 5 after "E", 6 after the exponent's sign,
  // 7 exponent digits, 8 trailing blanks. Accepting: 2, 3, 4, 7, 8.
  enum Class { kBlank, kSign, kDigit, kSep, kE, kOther };
  constexpr int kReject = -1;
  constexpr int table[9][6] = {
      //  blank    sign     digit    sep      E        other
      {0, 1, 2, 3, kReject, kReject},                   // 0
      {kReject, kReject, 2, 3, kReject, kReject},       // 1
      {8, kReject, 2, 4, 5, kReject},                   // 2
      {8, kReject, 4, kReject, 5, kReject},             // 3
      {8, kReject, 4, kReject, 5, kReject},             // 4
      {kReject, 6, 7, kReject, kReject, kReject},       // 5
      {kReject, kReject, 7, kReject, kReject, kReject}, // 6
      {8, kReject, 7, kReject, kReject, kReject},       // 7
      {8, kReject, kReject, kReject, kReject, kReject}, // 8
  };
  int state = 0;
  bool negative = false, expNegative = false;
  std::string intDigits, fracDigits, expDigits;
  std::size_t i = 0;
  while (i < text.size()) {
    Class cls;
    char c = text[i];
    std::size_t width = 1;
    if (text.substr(i, sep.size()) == sep) {
      cls = kSep;
      width = sep.size();
    } else if (c == ' ') {
      cls = kBlank;
    } else if (c == '+' || c == '-') {
      cls = kSign;
    } else if (IsDigitChar(c)) {
      cls = kDigit;
    } else if (c == 'e' || c == 'E') {
      cls = kE;
    } else {
      cls = kOther;
    }
    const int next = table[state][cls];
    if (next == kReject) return std::nullopt;
    if (cls == kSign && next == 1) negative = c == '-';
    if (cls == kSign && next == 6) expNegative = c == '-';
    if (cls == kDigit) (next == 2 ? intDigits : next == 4 ? fracDigits : expDigits) += c;
    state = next;
    i += width;
  }
  if (state != 2 && state != 3 && state != 4 && state != 7 && state != 8) return std::nullopt;

  const std::string mantissa = StripLeadingZeros(intDigits + fracDigits);
  if (mantissa.empty()) return Pack(negative, 0, 0);
  const std::string expSig = StripLeadingZeros(expDigits);
  if (expSig.size() > 12) {  // |exponent| >= 10^12: far outside the format
    if (expNegative) return Pack(negative, 0, 0);
    return std::nullopt;
  }
  long long e10 = expSig.empty() ? 0 : std::atoll(expSig.c_str());
  if (expNegative) e10 = -e10;
  // The value is mantissa × 10^scale, between 10^(scale+nd-1) and 10^(scale+nd).
  const long long nd = static_cast<long long>(mantissa.size());
  const long long scale = e10 - static_cast<long long>(fracDigits.size());
  if (scale + nd - 1 >= 4933) return std::nullopt;  // above 1.19E4932, the largest value
  if (scale + nd <= -4952) return Pack(negative, 0, 0);  // below half the smallest subnormal
  return RoundDecimal((negative ? "-" : "") + mantissa + "e" + std::to_string(scale));
}

std::string Hex(const std::uint8_t* data, std::size_t size) {
  std::string s;
  char buf[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", data[i]);
    if (i > 0) s += ' ';
    s += buf;
  }
  return s;
}

void Fail(const std::string& what, const std::uint8_t* data, std::size_t size) {
  std::fprintf(stderr, "\nFINDING: %s\ninput (%zu bytes): %s\n", what.c_str(), size,
               Hex(data, size).c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace ref

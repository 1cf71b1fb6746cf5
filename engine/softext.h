// A software 80-bit extended float that gives the x87 unit's results bit for
// bit: the same ten bytes for every sum, difference, product, quotient and
// comparison, with the x87's rounding to nearest-even at a 64-bit
// significand, its subnormals, infinities, signed zeros and NaN rules.
//
// The value is kept as the ten bytes hold it (sign and 15-bit exponent word,
// 64-bit significand with its explicit integer bit), so that odd encodings
// read from a file stay as they are until an operation reads them. As
// operands they are taken the way the x87 takes them:
//   - a pseudo-denormal (exponent 0, integer bit set) is the normal number
//     of exponent 1;
//   - an unnormal, a pseudo-infinity or a pseudo-NaN (integer bit clear with
//     a non-zero exponent) is invalid and gives the default NaN
//     (FFFF C000 0000 0000 0000), even beside another NaN;
//   - a signalling NaN is returned quiet; of two NaNs the quiet one wins
//     over a signalling one, otherwise the one with the larger significand,
//     and with equal significands the positive one;
//   - infinity minus infinity, zero times infinity, 0/0 and inf/inf give the
//     default NaN; x/0 gives an infinity.
#pragma once

#include <cstdint>

class SoftExt {
 public:
  // Positive zero.
  constexpr SoftExt() = default;
  // The exact value of an integer (every 64-bit integer fits).
  SoftExt(int v) : SoftExt(FromInt(v)) {}
  SoftExt(long v) : SoftExt(FromInt(v)) {}
  SoftExt(long long v) : SoftExt(FromInt(v)) {}
  SoftExt(unsigned v) : SoftExt(FromUnsigned(false, v)) {}
  SoftExt(unsigned long v) : SoftExt(FromUnsigned(false, v)) {}
  SoftExt(unsigned long long v) : SoftExt(FromUnsigned(false, v)) {}
  // The exact value of a double (every double fits); a NaN comes quiet.
  SoftExt(double v);
  // A long double's own format differs between processors: say the bits.
  SoftExt(long double) = delete;

  // The value whose sign/exponent word is `signExp` and significand `sig`.
  static constexpr SoftExt FromBits(std::uint16_t signExp, std::uint64_t sig) {
    SoftExt v;
    v.se_ = signExp;
    v.sig_ = sig;
    return v;
  }
  constexpr std::uint16_t SignExp() const { return se_; }
  constexpr std::uint64_t Significand() const { return sig_; }

  friend SoftExt operator+(SoftExt a, SoftExt b) { return AddSub(a, b, false); }
  friend SoftExt operator-(SoftExt a, SoftExt b) { return AddSub(a, b, true); }
  friend SoftExt operator*(SoftExt a, SoftExt b);
  friend SoftExt operator/(SoftExt a, SoftExt b);
  // The sign bit flipped, nothing else (the x87's fchs).
  friend constexpr SoftExt operator-(SoftExt a) {
    return FromBits(static_cast<std::uint16_t>(a.se_ ^ 0x8000u), a.sig_);
  }
  SoftExt& operator+=(SoftExt b) { return *this = *this + b; }
  SoftExt& operator-=(SoftExt b) { return *this = *this - b; }
  SoftExt& operator*=(SoftExt b) { return *this = *this * b; }
  SoftExt& operator/=(SoftExt b) { return *this = *this / b; }

  // Ordered comparisons as the x87 compares: a NaN or an invalid encoding
  // is unordered (every comparison false but !=), -0 equals +0.
  friend bool operator==(SoftExt a, SoftExt b) { return Compare(a, b) == kEqual; }
  friend bool operator!=(SoftExt a, SoftExt b) { return Compare(a, b) != kEqual; }
  friend bool operator<(SoftExt a, SoftExt b) { return Compare(a, b) == kLess; }
  friend bool operator>(SoftExt a, SoftExt b) { return Compare(a, b) == kGreater; }
  friend bool operator<=(SoftExt a, SoftExt b) {
    const int c = Compare(a, b);
    return c == kLess || c == kEqual;
  }
  friend bool operator>=(SoftExt a, SoftExt b) {
    const int c = Compare(a, b);
    return c == kGreater || c == kEqual;
  }

 private:
  enum { kLess, kEqual, kGreater, kUnordered };
  static SoftExt FromInt(long long v);
  static SoftExt FromUnsigned(bool negative, unsigned long long magnitude);
  static SoftExt AddSub(SoftExt a, SoftExt b, bool subtract);
  static int Compare(SoftExt a, SoftExt b);

  std::uint64_t sig_ = 0;
  std::uint16_t se_ = 0;
};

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
#include <utility>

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

  friend SoftExt operator+(SoftExt a, SoftExt b) { return FastAddSub(a, b, 0); }
  friend SoftExt operator-(SoftExt a, SoftExt b) { return FastAddSub(a, b, 0x8000); }
  friend SoftExt operator*(SoftExt a, SoftExt b) { return FastMul(a, b); }
  friend SoftExt operator/(SoftExt a, SoftExt b) { return Div(a, b); }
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
  friend bool operator<(SoftExt a, SoftExt b) {
    if (BothNormal(a, b)) return Before(a, b);
    return Compare(a, b) == kLess;
  }
  friend bool operator>(SoftExt a, SoftExt b) { return Compare(a, b) == kGreater; }
  friend bool operator<=(SoftExt a, SoftExt b) {
    if (BothNormal(a, b)) return !Before(b, a);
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
  __extension__ typedef unsigned __int128 U128;
  static constexpr std::uint64_t kIntBit = 1ULL << 63;

  // The general cases: any encoding, any result.
  static SoftExt AddSub(SoftExt a, SoftExt b, bool subtract);
  static SoftExt Mul(SoftExt a, SoftExt b);
  static SoftExt Div(SoftExt a, SoftExt b);
  static int Compare(SoftExt a, SoftExt b);

  // Both operands normal numbers (exponent 1..7FFE, integer bit set).
  static bool BothNormal(SoftExt a, SoftExt b) {
    const unsigned ea = a.se_ & 0x7FFFu, eb = b.se_ & 0x7FFFu;
    return ea - 1u < 0x7FFEu && eb - 1u < 0x7FFEu && ((a.sig_ & b.sig_) & kIntBit) != 0;
  }
  // a < b for two normal numbers.
  static bool Before(SoftExt a, SoftExt b) {
    const bool na = (a.se_ & 0x8000u) != 0, nb = (b.se_ & 0x8000u) != 0;
    if (na != nb) return na;
    const U128 ka = (static_cast<U128>(a.se_ & 0x7FFFu) << 64) | a.sig_;
    const U128 kb = (static_cast<U128>(b.se_ & 0x7FFFu) << 64) | b.sig_;
    return na ? kb < ka : ka < kb;
  }
  // hi:lo (bit 63 of hi set) * 2^(e - 16383 - 63) rounded to nearest-even,
  // when the result is a normal number; false when it would not be.
  static bool RoundNormal(std::uint16_t sign, std::int32_t e, std::uint64_t hi, std::uint64_t lo,
                          SoftExt& out) {
    // Branch-free: the rounding direction is data, not a prediction.
    const std::uint64_t up =
        static_cast<std::uint64_t>(lo > kIntBit) | (static_cast<std::uint64_t>(lo == kIntBit) & hi & 1);
    hi += up;
    if (hi == 0) {
      hi = kIntBit;
      ++e;
    }
    if (e < 1 || e > 0x7FFE) return false;
    out = FromBits(static_cast<std::uint16_t>(sign | e), hi);
    return true;
  }

  // The common case inline: normal operands and a normal result.
  static SoftExt FastMul(SoftExt a, SoftExt b) {
    if (BothNormal(a, b)) {
      const U128 m = static_cast<U128>(a.sig_) * b.sig_;
      auto hi = static_cast<std::uint64_t>(m >> 64);
      auto lo = static_cast<std::uint64_t>(m);
      std::int32_t e = static_cast<std::int32_t>(a.se_ & 0x7FFF) +
                       static_cast<std::int32_t>(b.se_ & 0x7FFF) - 16383 + 1;
      if ((hi & kIntBit) == 0) {
        hi = (hi << 1) | (lo >> 63);
        lo <<= 1;
        --e;
      }
      SoftExt out;
      if (RoundNormal(static_cast<std::uint16_t>((a.se_ ^ b.se_) & 0x8000), e, hi, lo, out)) {
        return out;
      }
    }
    return Mul(a, b);
  }
  static SoftExt FastAddSub(SoftExt a, SoftExt b, std::uint16_t flip) {
    if (BothNormal(a, b)) {
      std::uint16_t sb = static_cast<std::uint16_t>((b.se_ ^ flip) & 0x8000);
      std::uint16_t sa = a.se_ & 0x8000;
      std::int32_t ea = a.se_ & 0x7FFF, eb = b.se_ & 0x7FFF;
      std::uint64_t ma = a.sig_, mb = b.sig_;
      if (eb > ea || (eb == ea && mb > ma)) {
        std::swap(ea, eb);
        std::swap(ma, mb);
        std::swap(sa, sb);
      }
      const std::int32_t d = ea - eb;
      if (d < 64) {
        // Exact: significands at bits 126..63 and below, a carry in bit 127.
        const U128 x = static_cast<U128>(ma) << 63;
        const U128 y = static_cast<U128>(mb) << (63 - d);
        U128 m = sa == sb ? x + y : x - y;
        if (m == 0) return SoftExt();
        auto hi = static_cast<std::uint64_t>(m >> 64);
        const int lz = hi != 0 ? __builtin_clzll(hi)
                               : 64 + __builtin_clzll(static_cast<std::uint64_t>(m));
        m <<= lz;
        SoftExt out;
        if (RoundNormal(sa, ea + 1 - lz, static_cast<std::uint64_t>(m >> 64),
                        static_cast<std::uint64_t>(m), out)) {
          return out;
        }
      }
    }
    return AddSub(a, b, flip != 0);
  }

  std::uint64_t sig_ = 0;
  std::uint16_t se_ = 0;
};

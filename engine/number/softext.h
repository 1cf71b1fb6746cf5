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
#include <limits>
#include <utility>

class SoftExt {
 public:
  // Positive zero.
  constexpr SoftExt() = default;
  // The exact value of an integer (every 64-bit integer fits).
  constexpr SoftExt(int v) : SoftExt(FromInt32(v)) {}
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
  static constexpr SoftExt FromInt32(int v) {
    if (v == 0) return SoftExt();
    const bool neg = v < 0;
    const std::uint64_t u = neg ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(v))
                                : static_cast<std::uint64_t>(v);
    const int lz = __builtin_clzll(u);
    return FromBits(static_cast<std::uint16_t>((neg ? 0x8000 : 0) | (16383 + 63 - lz)), u << lz);
  }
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
      // The product lies in [1, 4): one shift or none, without a branch.
      const std::uint64_t s = (hi >> 63) ^ 1;
      hi = (hi << s) | ((lo >> 63) & s);
      lo <<= s;
      e -= static_cast<std::int32_t>(s);
      SoftExt out;
      if (RoundNormal(static_cast<std::uint16_t>((a.se_ ^ b.se_) & 0x8000), e, hi, lo, out)) {
        return out;
      }
    }
    return Mul(a, b);
  }
  static SoftExt FastAddSub(SoftExt a, SoftExt b, std::uint16_t flip) {
    if (BothNormal(a, b)) {
      // The larger magnitude first, chosen without branches (the signs and
      // sizes of the operands of an iteration are not predictable).
      const std::uint16_t s0 = a.se_ & 0x8000;
      const auto s1 = static_cast<std::uint16_t>((b.se_ ^ flip) & 0x8000);
      const std::int32_t e0 = a.se_ & 0x7FFF, e1 = b.se_ & 0x7FFF;
      const bool swap = ((static_cast<U128>(e1) << 64) | b.sig_) > ((static_cast<U128>(e0) << 64) | a.sig_);
      const std::int32_t ea = swap ? e1 : e0, eb = swap ? e0 : e1;
      const std::uint64_t ma = swap ? b.sig_ : a.sig_, mb = swap ? a.sig_ : b.sig_;
      const std::uint16_t sign = swap ? s1 : s0;
      const std::int32_t d = ea - eb;
      if (d < 64) {
        // Exact in hi:lo: the smaller significand shifted right by d, its
        // lost bits in lo.
        const std::uint64_t shifted = mb >> d;
        const std::uint64_t out = d == 0 ? 0 : mb << (64 - d);
        std::uint64_t hi, lo;
        std::int32_t e = ea;
        if (s0 == s1) {
          hi = ma + shifted;
          lo = out;
          // A carry out: one shift right, the carry as the new leading bit.
          const std::uint64_t carry = hi < ma ? 1 : 0;
          lo = (lo >> carry) | ((hi & carry) << 63);
          hi = (hi >> carry) | (carry << 63);
          e += static_cast<std::int32_t>(carry);
          // The bit shifted out of lo decides nothing at a round bit above
          // it, but still counts as sticky.
          lo |= (out & carry);
        } else {
          lo = 0 - out;
          hi = ma - shifted - (out != 0 ? 1 : 0);
          if (hi == 0 && lo == 0) return SoftExt();
          if ((hi & kIntBit) == 0) {
            const int lz = hi != 0 ? __builtin_clzll(hi) : 64 + __builtin_clzll(lo);
            if (lz >= 64) {
              hi = lo << (lz - 64);
              lo = 0;
            } else {
              hi = (hi << lz) | (lz == 0 ? 0 : lo >> (64 - lz));
              lo <<= lz;
            }
            e -= lz;
          }
        }
        SoftExt result;
        if (RoundNormal(sign, e, hi, lo, result)) return result;
      }
    }
    return AddSub(a, b, flip != 0);
  }

  std::uint64_t sig_ = 0;
  std::uint16_t se_ = 0;
};

// SoftExt has no numeric_limits: a use (say, infinity()) is an error rather
// than the primary template's silent zero. Its special values are written by
// their bits (FromBits).
template <>
class std::numeric_limits<SoftExt> {
 public:
  static constexpr bool is_specialized = false;
};

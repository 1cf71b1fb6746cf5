#include "engine/number/softext.h"

#include <bit>
#include <cstring>
#include <utility>

namespace {

__extension__ typedef unsigned __int128 U128;
constexpr std::uint64_t kIntBit = 1ULL << 63;

constexpr std::uint64_t kQuietBit = 1ULL << 62;
constexpr std::int32_t kMaxExp = 0x7FFF;
constexpr std::int32_t kBias = 16383;

enum class Kind { kZero, kFinite, kInf, kNaN, kInvalid };

// An operand as the x87 reads it. For kFinite the value is
// sig * 2^(exp - kBias - 63) with sig normalised (integer bit set); exp may
// lie below 1 for a subnormal.
struct Operand {
  Kind kind;
  bool sign;
  std::int32_t exp;
  std::uint64_t sig;
};

Operand Read(std::uint16_t se, std::uint64_t sig) {
  const bool sign = (se >> 15) != 0;
  const std::int32_t e = se & kMaxExp;
  if (e == kMaxExp) {
    if ((sig & kIntBit) == 0) return {Kind::kInvalid, sign, 0, 0};  // pseudo-inf/NaN
    if ((sig << 1) == 0) return {Kind::kInf, sign, 0, 0};
    return {Kind::kNaN, sign, 0, sig};
  }
  if (e == 0) {
    if (sig == 0) return {Kind::kZero, sign, 0, 0};
    // A subnormal, or a pseudo-denormal, which the x87 reads with exponent 1.
    const int lz = std::countl_zero(sig);
    return {Kind::kFinite, sign, 1 - lz, sig << lz};
  }
  if ((sig & kIntBit) == 0) return {Kind::kInvalid, sign, 0, 0};  // unnormal
  return {Kind::kFinite, sign, e, sig};
}

constexpr SoftExt kDefaultNaN = SoftExt::FromBits(0xFFFF, 0xC000000000000000ULL);

SoftExt Make(bool sign, std::int32_t e, std::uint64_t sig) {
  return SoftExt::FromBits(static_cast<std::uint16_t>((sign ? 0x8000 : 0) | e), sig);
}
SoftExt Zero(bool sign) { return Make(sign, 0, 0); }
SoftExt Inf(bool sign) { return Make(sign, kMaxExp, kIntBit); }

// The NaN result of an operation whose operands include a NaN and no
// invalid encoding.
SoftExt PropagateNaN(SoftExt a, SoftExt b, const Operand& ua, const Operand& ub) {
  const auto quiet = [](SoftExt v) { return SoftExt::FromBits(v.SignExp(), v.Significand() | kQuietBit); };
  if (ua.kind != Kind::kNaN) return quiet(b);
  if (ub.kind != Kind::kNaN) return quiet(a);
  // The quiet bit is the highest fraction bit, so "quiet beats signalling"
  // is part of "the larger significand wins".
  if (ua.sig != ub.sig) return quiet(ua.sig > ub.sig ? a : b);
  return quiet(ua.sign ? b : a);
}

// m (bit 127 set) * 2^(e - kBias - 127), plus `sticky` below, rounded to
// nearest-even into the format: subnormal below exponent 1, infinity above.
SoftExt RoundPack(bool sign, std::int32_t e, U128 m, bool sticky) {
  if (e < 1) {
    // Shift into the subnormal position, folding lost bits into bit 0.
    const std::int32_t shift = 1 - e;
    if (shift >= 128) {
      m = (m != 0) ? 1 : 0;
    } else {
      m = (m >> shift) | static_cast<U128>((m << (128 - shift)) != 0);
    }
    e = 0;
  }
  std::uint64_t hi = static_cast<std::uint64_t>(m >> 64);
  const std::uint64_t lo = static_cast<std::uint64_t>(m);
  const bool half = (lo >> 63) != 0;
  const bool rest = (lo << 1) != 0 || sticky;
  if (half && (rest || (hi & 1) != 0)) {
    ++hi;
    if (hi == 0) {  // carry into a new binade
      hi = kIntBit;
      ++e;
    }
  }
  if (e == 0 && (hi & kIntBit) != 0) e = 1;  // rounded up to the smallest normal
  if (e >= kMaxExp) return Inf(sign);
  return Make(sign, e, hi);
}

}  // namespace

SoftExt SoftExt::FromInt(long long v) {
  const auto u = static_cast<std::uint64_t>(v);
  return FromUnsigned(v < 0, v < 0 ? 0 - u : u);
}

SoftExt SoftExt::FromUnsigned(bool negative, unsigned long long magnitude) {
  if (magnitude == 0) return SoftExt();
  const int lz = std::countl_zero(static_cast<std::uint64_t>(magnitude));
  return Make(negative, kBias + 63 - lz, static_cast<std::uint64_t>(magnitude) << lz);
}

SoftExt::SoftExt(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const bool sign = (bits >> 63) != 0;
  const std::int32_t e = static_cast<std::int32_t>((bits >> 52) & 0x7FF);
  const std::uint64_t f = bits & ((1ULL << 52) - 1);
  if (e == 0x7FF) {
    *this = f == 0 ? Inf(sign) : Make(sign, kMaxExp, kIntBit | kQuietBit | (f << 11));
  } else if (e == 0) {
    if (f == 0) {
      *this = Zero(sign);
    } else {
      const int lz = std::countl_zero(f);
      *this = Make(sign, kBias + 63 - 1074 - lz, f << lz);
    }
  } else {
    *this = Make(sign, e - 1023 + kBias, kIntBit | (f << 11));
  }
}

SoftExt SoftExt::AddSub(SoftExt a, SoftExt b, bool subtract) {
  Operand ua = Read(a.se_, a.sig_);
  Operand ub = Read(b.se_, b.sig_);
  if (ua.kind == Kind::kInvalid || ub.kind == Kind::kInvalid) return kDefaultNaN;
  if (ua.kind == Kind::kNaN || ub.kind == Kind::kNaN) return PropagateNaN(a, b, ua, ub);
  ub.sign = ub.sign != subtract;
  if (ua.kind == Kind::kInf || ub.kind == Kind::kInf) {
    if (ua.kind == Kind::kInf && ub.kind == Kind::kInf && ua.sign != ub.sign) return kDefaultNaN;
    return Inf(ua.kind == Kind::kInf ? ua.sign : ub.sign);
  }
  if (ua.kind == Kind::kZero && ub.kind == Kind::kZero) return Zero(ua.sign && ub.sign);
  if (ua.kind == Kind::kZero) return RoundPack(ub.sign, ub.exp, static_cast<U128>(ub.sig) << 64, false);
  if (ub.kind == Kind::kZero) return RoundPack(ua.sign, ua.exp, static_cast<U128>(ua.sig) << 64, false);

  // Significands at bits 126..63, a carry fits in bit 127.
  if (ub.exp > ua.exp || (ub.exp == ua.exp && ub.sig > ua.sig)) std::swap(ua, ub);
  const U128 ma = static_cast<U128>(ua.sig) << 63;
  U128 mb = static_cast<U128>(ub.sig) << 63;
  const std::int32_t d = ua.exp - ub.exp;
  if (d >= 128) {
    mb = 1;
  } else if (d > 0) {
    mb = (mb >> d) | static_cast<U128>((mb << (128 - d)) != 0);
  }
  U128 m;
  if (ua.sign == ub.sign) {
    m = ma + mb;
  } else {
    m = ma - mb;
    if (m == 0) return Zero(false);
  }
  const auto hi = static_cast<std::uint64_t>(m >> 64);
  const int lz = hi != 0 ? std::countl_zero(hi) : 64 + std::countl_zero(static_cast<std::uint64_t>(m));
  return RoundPack(ua.sign, ua.exp + 1 - lz, m << lz, false);
}

SoftExt SoftExt::Mul(SoftExt a, SoftExt b) {
  const Operand ua = Read(a.se_, a.sig_);
  const Operand ub = Read(b.se_, b.sig_);
  if (ua.kind == Kind::kInvalid || ub.kind == Kind::kInvalid) return kDefaultNaN;
  if (ua.kind == Kind::kNaN || ub.kind == Kind::kNaN) return PropagateNaN(a, b, ua, ub);
  const bool sign = ua.sign != ub.sign;
  if (ua.kind == Kind::kInf || ub.kind == Kind::kInf) {
    if (ua.kind == Kind::kZero || ub.kind == Kind::kZero) return kDefaultNaN;
    return Inf(sign);
  }
  if (ua.kind == Kind::kZero || ub.kind == Kind::kZero) return Zero(sign);
  const U128 m = static_cast<U128>(ua.sig) * ub.sig;  // bit 127 or 126 leads
  const int lz = (m >> 127) != 0 ? 0 : 1;
  return RoundPack(sign, ua.exp + ub.exp - kBias + 1 - lz, m << lz, false);
}

SoftExt SoftExt::Div(SoftExt a, SoftExt b) {
  const Operand ua = Read(a.se_, a.sig_);
  const Operand ub = Read(b.se_, b.sig_);
  if (ua.kind == Kind::kInvalid || ub.kind == Kind::kInvalid) return kDefaultNaN;
  if (ua.kind == Kind::kNaN || ub.kind == Kind::kNaN) return PropagateNaN(a, b, ua, ub);
  const bool sign = ua.sign != ub.sign;
  if (ua.kind == Kind::kInf) return ub.kind == Kind::kInf ? kDefaultNaN : Inf(sign);
  if (ub.kind == Kind::kInf) return Zero(sign);
  if (ub.kind == Kind::kZero) return ua.kind == Kind::kZero ? kDefaultNaN : Inf(sign);
  if (ua.kind == Kind::kZero) return Zero(sign);
  // 128 quotient bits with the leading one at bit 127, then a sticky bit.
  const int adj = ua.sig >= ub.sig ? 1 : 0;
  const U128 num = static_cast<U128>(ua.sig) << (64 - adj);
  const auto q1 = static_cast<std::uint64_t>(num / ub.sig);
  const U128 r1 = num % ub.sig;
  const U128 num2 = r1 << 64;
  const auto q2 = static_cast<std::uint64_t>(num2 / ub.sig);
  const bool sticky = num2 % ub.sig != 0;
  const U128 q = (static_cast<U128>(q1) << 64) | q2;
  return RoundPack(sign, ua.exp - ub.exp + kBias + adj - 1, q, sticky);
}

int SoftExt::Compare(SoftExt a, SoftExt b) {
  const Operand ua = Read(a.se_, a.sig_);
  const Operand ub = Read(b.se_, b.sig_);
  const auto odd = [](Kind k) { return k == Kind::kNaN || k == Kind::kInvalid; };
  if (odd(ua.kind) || odd(ub.kind)) return kUnordered;
  if (ua.kind == Kind::kZero && ub.kind == Kind::kZero) return kEqual;
  // Signed magnitude order: -inf < finite < +inf, zero between the signs.
  const auto key = [](const Operand& u) -> U128 {  // magnitude order
    if (u.kind == Kind::kZero) return 0;
    if (u.kind == Kind::kInf) return ~static_cast<U128>(0);
    return (static_cast<U128>(static_cast<std::uint32_t>(u.exp + 64)) << 64) | u.sig;
  };
  const U128 ka = key(ua), kb = key(ub);
  const bool na = ua.sign && ua.kind != Kind::kZero;
  const bool nb = ub.sign && ub.kind != Kind::kZero;
  if (na != nb) return na ? kLess : kGreater;
  if (ka == kb) return kEqual;
  return (ka < kb) != na ? kLess : kGreater;
}

#include "engine/softkernel.h"

#include "engine/escape.h"

namespace {

__extension__ typedef unsigned __int128 U128;
constexpr std::uint64_t kIntBit = 1ULL << 63;
constexpr std::int32_t kBias = 16383;

// A normal number taken apart: significand with its integer bit set,
// biased exponent 1..7FFE, sign 0 or 8000.
struct Num {
  std::uint64_t m;
  std::int32_t e;
  std::uint32_t s;
};

// True, and `out` set, when `v` is a normal number.
inline bool Unpack(SoftExt v, Num& out) {
  const std::uint32_t e = v.SignExp() & 0x7FFFu;
  out = {v.Significand(), static_cast<std::int32_t>(e), v.SignExp() & 0x8000u};
  return e - 1u < 0x7FFEu && (v.Significand() & kIntBit) != 0;
}

inline SoftExt Pack(const Num& n) {
  return SoftExt::FromBits(static_cast<std::uint16_t>(n.s | static_cast<std::uint32_t>(n.e)), n.m);
}

// hi:lo (bit 63 of hi set) * 2^(e - bias - 63) rounded to nearest-even.
// Sets a bit of `bad` when the result is not a normal number.
inline Num Round(std::uint32_t s, std::int32_t e, std::uint64_t hi, std::uint64_t lo,
                 std::uint32_t& bad) {
  const std::uint64_t up =
      static_cast<std::uint64_t>(lo > kIntBit) | (static_cast<std::uint64_t>(lo == kIntBit) & hi & 1);
  hi += up;
  const std::uint64_t wrapped = static_cast<std::uint64_t>(hi == 0);
  hi |= wrapped << 63;
  e += static_cast<std::int32_t>(wrapped);
  bad |= static_cast<std::uint32_t>(static_cast<std::uint32_t>(e - 1) >= 0x7FFEu);
  return {hi, e, s};
}

// a * b for normal a and b; `bad` flags a result that is not normal.
inline Num Mul(const Num& a, const Num& b, std::uint32_t s, std::uint32_t& bad) {
  const U128 p = static_cast<U128>(a.m) * b.m;
  auto hi = static_cast<std::uint64_t>(p >> 64);
  auto lo = static_cast<std::uint64_t>(p);
  // The product lies in [1, 4): one shift left or none.
  const std::uint64_t sh = (hi >> 63) ^ 1;
  hi = (hi << sh) | ((lo >> 63) & sh);
  lo <<= sh;
  return Round(s, a.e + b.e - kBias + 1 - static_cast<std::int32_t>(sh), hi, lo, bad);
}

// a + b for normal a and b; `bad` flags a result that is not normal (zero
// included) and the two exponent distances that this path leaves to the
// general operation.
inline Num Add(const Num& x, const Num& y, std::uint32_t& bad) {
  const bool swap = y.e > x.e || (y.e == x.e && y.m > x.m);
  const Num& a = swap ? y : x;
  const Num& b = swap ? x : y;
  const std::int32_t d = a.e - b.e;
  if (d >= 64) {
    // The smaller is below a quarter of the larger's last place from a
    // distance of 66 on, and the sum rounds to the larger. At 64 and 65 a
    // tie or a new binade can decide otherwise.
    bad |= static_cast<std::uint32_t>(d < 66);
    return a;
  }
  const std::uint64_t shifted = b.m >> d;
  const std::uint64_t out = d == 0 ? 0 : b.m << (64 - d);
  std::uint64_t hi, lo;
  std::int32_t e = a.e;
  if (a.s == b.s) {
    hi = a.m + shifted;
    const std::uint64_t carry = hi < a.m ? 1 : 0;
    // A carry: one shift right; the bit shifted out of lo stays sticky.
    lo = ((out >> carry) | ((hi & carry) << 63)) | (out & carry);
    hi = (hi >> carry) | (carry << 63);
    e += static_cast<std::int32_t>(carry);
  } else {
    lo = 0 - out;
    hi = a.m - shifted - (out != 0 ? 1 : 0);
    if ((hi & kIntBit) == 0) {
      if (hi == 0 && lo == 0) {
        bad |= 1;  // an exact zero
        return a;
      }
      const int lz = hi != 0 ? __builtin_clzll(hi) : 64 + __builtin_clzll(lo);
      if (lz >= 64) {
        hi = lo << (lz - 64);
        lo = 0;
      } else {
        hi = (hi << lz) | (lo >> (64 - lz));
        lo <<= lz;
      }
      e -= lz;
    }
  }
  return Round(a.s, e, hi, lo, bad);
}

// One step of the rule in SoftExt's general operations, as EscapeCount
// writes it; true when the count `n` is final.
inline bool GeneralStep(SoftExt& zr, SoftExt& zi, SoftExt cr, SoftExt ci, std::int32_t& n) {
  const SoftExt nzr = ((zr * zr) - (zi * zi)) + cr;
  const SoftExt nzi = ((zr * zi) * SoftExt(2)) + ci;
  zr = nzr;
  zi = nzi;
  ++n;
  if (n == kMaxCount) return true;
  return !((zr * zr) + (zi * zi) <= SoftExt(4));
}

std::int32_t PixelCount(SoftExt zr, SoftExt zi, SoftExt cr, SoftExt ci) {
  std::int32_t n = 1;
  Num ucr, uci;
  const bool cNormal = Unpack(cr, ucr) & Unpack(ci, uci);
  for (;;) {
    Num ur, ui;
    if (cNormal && (Unpack(zr, ur) & Unpack(zi, ui))) {
      std::uint32_t bad = 0;
      // The squares of z serve the next step and the test after it alike.
      Num a = Mul(ur, ur, 0, bad), b = Mul(ui, ui, 0, bad);
      while (bad == 0) {
        const Num t = Add(a, Num{b.m, b.e, 0x8000u}, bad);
        const Num nr = Add(t, ucr, bad);
        Num p = Mul(ur, ui, ur.s ^ ui.s, bad);
        p.e += 1;  // times 2: exact unless it overflows
        bad |= static_cast<std::uint32_t>(p.e > 0x7FFE);
        const Num ni = Add(p, uci, bad);
        const Num na = Mul(nr, nr, 0, bad), nb = Mul(ni, ni, 0, bad);
        const Num m = Add(na, nb, bad);
        if (bad != 0) break;  // this step again, in the general operations
        ur = nr;
        ui = ni;
        a = na;
        b = nb;
        ++n;
        if (n == kMaxCount) return n;
        // m <= 4 for a positive normal m.
        if (!(m.e < kBias + 2 || (m.e == kBias + 2 && m.m == kIntBit))) return n;
      }
      zr = Pack(ur);
      zi = Pack(ui);
    }
    if (GeneralStep(zr, zi, cr, ci, n)) return n;
  }
}

}  // namespace

SoftView SoftViewOf(const TDrawParam& p, Extended pitch) {
  const auto soft = [](Extended v) { return SoftExt::FromBits(ExtSignExp(v), ExtSignificand(v)); };
  SoftView v;
  v.kaisiR = soft(p.kaisiR);
  v.kaisiI = soft(p.kaisiI);
  v.kasanR = soft(p.kasanR);
  v.kasanI = soft(p.kasanI);
  v.pitch = soft(pitch);
  v.mandel = p.mandel;
  return v;
}

void SoftEscapeRow(int r, int x0, int n, const SoftView& v, std::int32_t* out) {
  const SoftExt pi = SoftExt(r) * v.pitch + v.kaisiI;
  for (int i = 0; i < n; ++i) {
    const SoftExt pr = SoftExt(x0 + i) * v.pitch + v.kaisiR;
    out[i] = v.mandel ? PixelCount(SoftExt(), SoftExt(), pr, pi) : PixelCount(pr, pi, v.kasanR, v.kasanI);
  }
}

#include "engine/rule/softkernel.h"

#include "engine/rule/escape.h"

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

// Exponents within kWindow of the bias: the products and sums of such
// numbers, cancellation included, are normal numbers (|e - bias| stays
// below 2 * kWindow + 130 < 16382), so no operation below checks its range.
constexpr std::int32_t kWindow = 8000;

inline bool InWindow(std::int32_t e) {
  return static_cast<std::uint32_t>(e - (kBias - kWindow)) <= 2u * kWindow;
}
inline std::uint32_t OutOfWindow(std::int32_t e) { return InWindow(e) ? 0 : 1; }

// hi:lo (bit 63 of hi set) * 2^(e - bias - 63) rounded to nearest-even.
inline Num Round(std::uint32_t s, std::int32_t e, std::uint64_t hi, std::uint64_t lo) {
  // Up when lo + (hi & 1) exceeds one half: lo above it, or a tie and hi odd.
  std::uint64_t ignored;
  const std::uint64_t up = __builtin_add_overflow(lo, (kIntBit - 1) + (hi & 1), &ignored);
  const std::uint64_t wrapped = __builtin_add_overflow(hi, up, &hi);
  hi |= wrapped << 63;
  return {hi, e + static_cast<std::int32_t>(wrapped), s};
}

// a * b, with sign s, for a and b in the window.
inline Num Mul(const Num& a, const Num& b, std::uint32_t s) {
  const U128 p = static_cast<U128>(a.m) * b.m;
  auto hi = static_cast<std::uint64_t>(p >> 64);
  auto lo = static_cast<std::uint64_t>(p);
  // The product lies in [1, 4): one shift left or none.
  const std::uint64_t sh = (hi >> 63) ^ 1;
  hi = (hi << sh) | ((lo >> 63) & sh);
  lo <<= sh;
  return Round(s, a.e + b.e - kBias + 1 - static_cast<std::int32_t>(sh), hi, lo);
}

// x + y for x and y in the window (or their products and sums). Sets `bad`
// for an exact zero and for the two exponent distances that this path
// leaves to the general operation. Without branches on the signs: those of
// an iteration are not predictable.
inline Num Add(const Num& x, const Num& y, std::uint32_t& bad) {
  // The larger magnitude first, by masks (a branch here would guess wrong
  // half the time).
  const bool swap = ((static_cast<U128>(static_cast<std::uint32_t>(y.e)) << 64) | y.m) >
                    ((static_cast<U128>(static_cast<std::uint32_t>(x.e)) << 64) | x.m);
  const std::uint64_t mask = 0 - static_cast<std::uint64_t>(swap);
  const std::uint64_t mx = (x.m ^ y.m) & mask;
  const std::uint64_t am = x.m ^ mx, bm = y.m ^ mx;
  const auto ex = static_cast<std::int32_t>(static_cast<std::uint32_t>(x.e ^ y.e) &
                                            static_cast<std::uint32_t>(mask));
  const std::int32_t ae = x.e ^ ex, be = y.e ^ ex;
  const std::uint32_t as = x.s ^ ((x.s ^ y.s) & static_cast<std::uint32_t>(mask));
  const std::int32_t d = ae - be;
  if (d >= 64) {
    // The smaller is below a quarter of the larger's last place from a
    // distance of 66 on, and the sum rounds to the larger. At 64 and 65 a
    // tie or a new binade can decide otherwise.
    bad |= static_cast<std::uint32_t>(d < 66);
    return {am, ae, as};
  }
  const std::uint64_t shifted = bm >> d;
  const std::uint64_t out = (bm << 1) << (63 - d);  // the bits shifted out
  // Like signs: a carry out shifts one right; the bit shifted out of lo
  // stays sticky.
  const std::uint64_t sum = am + shifted;
  const std::uint64_t carry = sum < am ? 1 : 0;
  const std::uint64_t sumLo = (out >> carry) | ((sum & carry) << 63) | (out & carry);
  const std::uint64_t sumHi = (sum >> carry) | (carry << 63);
  // Unlike signs: the difference, at most one place short of a normal
  // significand unless d < 2.
  const std::uint64_t difLo = 0 - out;
  const std::uint64_t difHi = am - shifted - (out != 0 ? 1 : 0);
  const bool unlike = x.s != y.s;
  std::uint64_t hi = unlike ? difHi : sumHi;
  std::uint64_t lo = unlike ? difLo : sumLo;
  std::int32_t e = ae + (unlike ? 0 : static_cast<std::int32_t>(carry));
  if (hi == 0) {
    if (lo == 0) {
      bad |= 1;  // an exact zero
      return {am, ae, as};
    }
    const int lz = __builtin_clzll(lo);
    hi = lo << lz;
    lo = 0;
    e -= 64 + lz;
  } else {
    const int lz = __builtin_clzll(hi);
    hi = (hi << lz) | ((lo >> 1) >> (63 - lz));
    lo <<= lz;
    e -= lz;
  }
  return Round(as, e, hi, lo);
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

// One pixel on the fast path: z, its squares and c as unpacked numbers in
// the window, the count so far, and where the count goes.
struct Lane {
  Num zr, zi, a, b, cr, ci;
  std::int32_t n;
  std::int32_t* out;
};

// Takes a pixel at count `n` onto the fast path; false when one of z and c
// is not a normal number in the window.
inline bool Enter(Lane& l, SoftExt zr, SoftExt zi, SoftExt cr, SoftExt ci, std::int32_t n) {
  const bool normal = Unpack(zr, l.zr) && Unpack(zi, l.zi) && Unpack(cr, l.cr) && Unpack(ci, l.ci);
  if (!(normal && InWindow(l.zr.e) && InWindow(l.zi.e) && InWindow(l.cr.e) && InWindow(l.ci.e))) {
    return false;
  }
  // The squares of z serve the next step and the test after it alike.
  l.a = Mul(l.zr, l.zr, 0);
  l.b = Mul(l.zi, l.zi, 0);
  l.n = n;
  return true;
}

enum Status : std::uint32_t { kGoOn = 0, kDone = 1, kLeave = 2 };

// One step on the fast path. kDone: the count l.n is final. kLeave: the
// step left the path (a zero, exponents 64 or 65 apart, z out of the
// window) and is to be made again in the general operations; the lane is
// as it was before it.
inline Status FastStep(Lane& l) {
  std::uint32_t bad = 0;
  // The squares are positive: signs written as constants let the compiler
  // drop the half of the addition that a sign rules out.
  const Num t = Add(Num{l.a.m, l.a.e, 0}, Num{l.b.m, l.b.e, 0x8000u}, bad);
  const Num nr = Add(t, l.cr, bad);
  Num p = Mul(l.zr, l.zi, l.zr.s ^ l.zi.s);
  p.e += 1;  // times 2: exact in the window
  const Num ni = Add(p, l.ci, bad);
  if ((bad | OutOfWindow(nr.e) | OutOfWindow(ni.e)) != 0) return kLeave;
  l.zr = nr;
  l.zi = ni;
  l.a = Mul(nr, nr, 0);
  l.b = Mul(ni, ni, 0);
  ++l.n;
  if (l.n == kMaxCount) return kDone;
  // |z|^2 <= 4: certain when both squares are below 2; otherwise their
  // rounded sum decides (a sum of two positive numbers in range). The bias
  // is 3FFF: the or of two exponents exceeds it when one does.
  if ((l.a.e | l.b.e) > kBias) {
    std::uint32_t apart = 0;
    const Num m = Add(Num{l.a.m, l.a.e, 0}, Num{l.b.m, l.b.e, 0}, apart);
    if (apart != 0) return Pack(l.a) + Pack(l.b) <= SoftExt(4) ? kGoOn : kDone;
    if (!(m.e < kBias + 2 || (m.e == kBias + 2 && m.m == kIntBit))) return kDone;
  }
  return kGoOn;
}

// Goes on with a pixel in the general operations, a step at a time, until
// it can take the fast path (true, `l` set) or its count is final (false,
// the count written).
bool Resume(Lane& l, SoftExt zr, SoftExt zi, SoftExt cr, SoftExt ci, std::int32_t n,
            std::int32_t* out) {
  for (;;) {
    if (Enter(l, zr, zi, cr, ci, n)) {
      l.out = out;
      return true;
    }
    if (GeneralStep(zr, zi, cr, ci, n)) {
      *out = n;
      return false;
    }
  }
}

// The pixels of one row call, handed to the lanes one after another.
class RowPixels {
 public:
  RowPixels(int r, int x0, int n, const SoftView& v, std::int32_t* out)
      : v_(v), pi_(SoftExt(r) * v.pitch + v.kaisiI), x0_(x0), n_(n), out_(out) {}

  // Puts the next pixel that takes the fast path into `l`, writing the
  // counts of those that end before it; false when none is left.
  bool Load(Lane& l) {
    while (next_ < n_) {
      const int i = next_++;
      const SoftExt pr = SoftExt(x0_ + i) * v_.pitch + v_.kaisiR;
      const bool fast = v_.mandel ? Resume(l, SoftExt(), SoftExt(), pr, pi_, 1, out_ + i)
                                  : Resume(l, pr, pi_, v_.kasanR, v_.kasanI, 1, out_ + i);
      if (fast) return true;
    }
    return false;
  }

  // Deals with a lane whose step gave `s`: its count written and the next
  // pixel loaded, or the step made in the general operations. False when
  // the lane has nothing left to do.
  bool Handle(Lane& l, Status s) {
    if (s == kDone) {
      *l.out = l.n;
      return Load(l);
    }
    SoftExt zr = Pack(l.zr), zi = Pack(l.zi);
    const SoftExt cr = Pack(l.cr), ci = Pack(l.ci);
    std::int32_t n = l.n;
    std::int32_t* const out = l.out;
    if (GeneralStep(zr, zi, cr, ci, n)) {
      *out = n;
    } else if (Resume(l, zr, zi, cr, ci, n, out)) {
      return true;
    }
    return Load(l);
  }

 private:
  const SoftView& v_;
  const SoftExt pi_;
  const int x0_, n_;
  std::int32_t* const out_;
  int next_ = 0;
};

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

// Runs kLanes pixels side by side: their steps are independent, and the
// processor overlaps their chains of dependent operations. Once a lane finds
// no pixel left, the others finish what they hold one after another.
template <int kLanes>
void RunLanes(RowPixels& pixels) {
  Lane lanes[kLanes] = {};
  bool live[kLanes] = {};
  Status pending[kLanes] = {};
  bool all = true;
  for (int k = 0; k < kLanes; ++k) all = all && (live[k] = pixels.Load(lanes[k]));
  while (all) {
    std::uint32_t any = 0;
    for (int k = 0; k < kLanes; ++k) any |= pending[k] = FastStep(lanes[k]);
    if (any == kGoOn) continue;
    for (int k = 0; k < kLanes && all; ++k) {
      if (pending[k] == kGoOn) continue;
      all = live[k] = pixels.Handle(lanes[k], pending[k]);
      pending[k] = kGoOn;
    }
  }
  for (int k = 0; k < kLanes; ++k) {
    for (Status s = pending[k]; live[k]; s = kGoOn) {
      while (s == kGoOn) s = FastStep(lanes[k]);
      live[k] = pixels.Handle(lanes[k], s);
    }
  }
}

void SoftEscapeRow(int r, int x0, int n, const SoftView& v, std::int32_t* out) {
  RowPixels pixels(r, x0, n, v, out);
  // Two lanes: three or four measured slower (the registers run out).
  RunLanes<2>(pixels);
}

// The per-pixel computation of a deep picture: perturbation from a
// reference orbit in the extended type, with an error bound.
//
// With Z_k the reference and delta_k the pixel's offset from it, the rule's
// z_k = Z_k + delta_k and
//   delta_{k+1} = 2 Z_k delta_k + delta_k^2 + dc
// (dc the pixel's offset in c for Mandelbrot sets, 0 for Julia sets). When
// |z| < |delta| or the reference ends, the pixel moves to the start of a
// reference whose Z_0 = 0 (the same orbit for Mandelbrot, the critical orbit
// for Julia sets) with delta = z.
//
// The steps compute delta' as delta w + dc with w = 2 Z + delta, rounded:
//   wr = 2 Zr + dr, wi = 2 Zi + di,
//   dr' = (dr wr - di wi) + cr, di' = (di wr + dr wi) + ci,
// 2 Z taken from the orbit (twice the rounded point, exact).
//
// The error bound E is an upper bound on |delta~ - delta| (complex modulus)
// between the computed delta~ and the exact one. With u = 2^-64 the unit
// roundoff, D = |delta|_1 and Zb >= |Z|_1 (|re| + |im|, at least the
// modulus; PointSizeUp, rounded upwards), each part of delta' takes from one
// step at most 2u Zb D from the rounding of Z, u D (2 Zb + D) from that of w,
// as much from the two products, from their sum and from the sum with dc,
// and u times its part of dc: 10u Zb D + 4u D^2 + u |dc part| (to first
// order in u). Both parts together:
//   20u Zb D + 8u D^2 + u |dc|_1 <= 20u D (Zb + D) + u |dc|_1.
// The old error is multiplied by |2 Z + delta + delta~| <= 2|Z + delta~| + E,
// and |Z + delta~| <= |z~| (1 + 2u) + u |Z|_1, z~ the computed z of the
// step's start (|z~|^2 is at hand from its escape test), so by at most
// 2|z~| (1 + 2u) + 2^-59 + E. The steps keep F = 4E (a scaling by 4, exact)
// and evaluate
//   L  = (D (D + Zb) + |dc|_1 / 2) 256u
//   F' = F ((sqrt(|z~|^2) 2 (1 + 2^-52) + 2^-56) + F) + L
// (|dc|_1 / 2 is formed once per pixel and rounded up to a double where a
// normal double holds it, which only raises it). Each rounding lowers a value
// by a factor of at least 1 - u: the 2^-52 in the growth (4096u) covers the
// roundings on the growth's way (the square root, the product by the growth,
// both sums, the product by F, the last sum) and those of |z~|^2 itself; the
// local term is more than three times what the step needs (80u D (Zb + D) +
// 8u |dc|_1 / 2 in units of F), which covers the six roundings on its way and
// the terms of second order; 2^-56 is eight times 2^-59; and F in the growth
// is four times the E that the step needs. F enters its own next value
// through one sum, one product and one sum, and the square root waits for
// |z~|^2 alone, so that it runs beside the step.
// The escape test is trusted only where |z~|^2 lies farther from 4 than the
// error of z can move it; a pixel with E above 2^-20 or with a test it cannot
// trust goes to the direct MPFR iteration.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/deep/deepimpl.h"
#include "engine/rule/x87abi.h"

using deep::AbsOf;
using deep::RefPoint;
using deep::RefPair;
using deep::SqrtOf;

namespace {

// The bound's constants, all exact doubles (cheap loads on the x87), for
// F = 4E.
// Those that deepstep_x87.S reads too come from engine/rule/x87abi.h.
constexpr double FromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }
constexpr double kLocalU = FromBits(X87_BOUND_LOCAL_U_BITS);  // 256u, the local term
constexpr double kRebaseU4 = 0x1p-59;     // 4 * 2^-61, a rebase
constexpr double kGrowth = FromBits(X87_BOUND_GROWTH_BITS);  // 2 (1 + 2^-52)
constexpr double kGrowthTiny = FromBits(X87_BOUND_GROWTH_TINY_BITS);
constexpr double kQuarter = 0.25;         // E = F / 4
constexpr double kLimitF = FromBits(X87_BOUND_LIMIT_F_BITS);  // E at most 2^-20
// Below this |z|^2 a step cannot escape while E <= 2^-20: 4 - 2^-16.
constexpr double kCarefulFrom = FromBits(X87_BOUND_CAREFUL_FROM_BITS);
static_assert(kLocalU == 0x1p-56 && kGrowth == 0x1.0000000000001p+1 && kGrowthTiny == 0x1p-56 &&
              kLimitF == 0x1p-18 && kCarefulFrom == 4.0 - 0x1p-16);
// The rounding of a Julia pixel's offset, at most 2^-64 of each part, room
// to spare (times 4).
constexpr double kOffsetU4 = 0x1p-61;
// Rounding of the near-four decision's own terms.
constexpr double kRebaseU = 0x1p-61;
constexpr double kEightU = 0x1p-61;

// An orbit as one pixel sees it: the points known so far, extended on demand.
struct Orbit {
  const deep::SharedOrbit* orbit;
  const RefPoint* p;
  long len;
  bool complete;

  explicit Orbit(const deep::SharedOrbit& o) : orbit(&o), p(o.data()), len(0), complete(false) {}
  Extended Re(long k) const { return p[k].re; }
  Extended Im(long k) const { return p[k].im; }
  // True when point `need - 1` exists (waiting for it if need be); false
  // when the orbit ends before it.
  bool Reach(long need) {
    if (need <= len) return true;
    if (complete) return false;
    len = orbit->Available(need);
    if (len >= need) return true;
    complete = true;
    return false;
  }
};

}  // namespace

namespace deep {

namespace {
RefPoint Point(mpfr_srcptr re, mpfr_srcptr im) {
  RefPoint p;
  p.re = MpfrToExtended(re);
  p.im = MpfrToExtended(im);
  return p;
}
}  // namespace

double UpToNormalDouble(Extended v) {
  const std::uint16_t se = ExtSignExp(v);
  const std::uint64_t sig = ExtSignificand(v);
  if (sig == 0) return (se & 0x8000) ? -1.0 : 0.0;  // +0 gives 0, -0 no bound
  const long e = static_cast<long>(se) - 16383;      // a sign makes it negative
  if (e < -1022 || e > 1022 || (sig >> 63) == 0) return -1.0;
  // The top 53 bits and one unit more: above v even when the rest is 0.
  std::uint64_t bits = (static_cast<std::uint64_t>(e + 1023) << 52) | ((sig >> 11) & ((1ULL << 52) - 1));
  bits += 1;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

namespace {

RefPair PairOf(const RefPoint& p, double size) {
  RefPair q{};
  q.zb = size;
  q.split = SplitPair(p.re, q.reHi, q.reLo) && SplitPair(p.im, q.imHi, q.imLo);
  // 2 hi + 2 lo is 2 re exactly: doubling a double is exact short of overflow.
  q.re2Hi = 2 * q.reHi;
  q.re2Lo = 2 * q.reLo;
  q.im2Hi = 2 * q.imHi;
  q.im2Lo = 2 * q.imLo;
  if (!std::isfinite(q.re2Hi) || !std::isfinite(q.im2Hi)) q.split = 0;
  return q;
}
}  // namespace

double PointSizeUp(const RefPoint& p) {
  // s is the exact sum or within 2^-64 of it, which UpToNormalDouble's unit
  // in the 53rd bit clears.
  const Extended s = AbsOf(p.re) + AbsOf(p.im);
  if (s == Extended(0)) return 0;
  const double up = UpToNormalDouble(s);
  if (up >= 0) return up;
  if (s < Extended(1)) return 0x1p-1022;  // below the normal doubles
  return std::numeric_limits<double>::infinity();  // above them, or not a number
}

SharedOrbit::~SharedOrbit() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  if (inputs_) mpfr_clears(z0r_, z0i_, cr_, ci_, static_cast<mpfr_ptr>(nullptr));
}

void SharedOrbit::Start(mpfr_srcptr z0r, mpfr_srcptr z0i, mpfr_srcptr cr, mpfr_srcptr ci,
                        long maxCount, mpfr_prec_t prec, bool withPairs) {
  capacity_ = maxCount;  // indices 0 .. maxCount - 1
  // Pages are taken as the orbit grows.
  points_.reset(new RefPoint[static_cast<std::size_t>(capacity_)]);
  sizes_.reset(new double[static_cast<std::size_t>(capacity_)]);
  if (withPairs) pairs_.reset(new RefPair[static_cast<std::size_t>(capacity_)]);
  mpfr_inits2(prec, z0r_, z0i_, cr_, ci_, static_cast<mpfr_ptr>(nullptr));
  inputs_ = true;
  mpfr_set(z0r_, z0r, MPFR_RNDN);
  mpfr_set(z0i_, z0i, MPFR_RNDN);
  mpfr_set(cr_, cr, MPFR_RNDN);
  mpfr_set(ci_, ci, MPFR_RNDN);
  thread_ = std::thread([this, prec] { Compute(prec); });
}

long SharedOrbit::Available(long need) const {
  if (ready_.load(std::memory_order_acquire) >= need || done_.load(std::memory_order_acquire)) {
    return ready_.load(std::memory_order_acquire);
  }
  std::unique_lock lock(mutex_);
  grown_.wait(lock, [&] {
    return ready_.load(std::memory_order_acquire) >= need || done_.load(std::memory_order_acquire);
  });
  return ready_.load(std::memory_order_acquire);
}

void SharedOrbit::Compute(mpfr_prec_t prec) {
  SetExtendedPrecisionMode();  // sizes and pairs are formed in the extended type
  Mp zr(prec), zi(prec), t(prec), u(prec);
  mpfr_set(zr, z0r_, MPFR_RNDN);
  mpfr_set(zi, z0i_, MPFR_RNDN);
  // Published in blocks that grow, so that the first pixels start at once.
  long published = 0, block = 64;
  const auto store = [&](std::size_t k) {
    points_[k] = Point(zr, zi);
    sizes_[k] = PointSizeUp(points_[k]);
    if (pairs_) pairs_[k] = PairOf(points_[k], sizes_[k]);
  };
  store(0);
  long count = 1;
  for (long k = 1; k < capacity_; ++k) {
    MpfrStep(zr, zi, cr_, ci_, t, u);
    store(static_cast<std::size_t>(k));
    count = k + 1;
    if (MpfrEscaped(zr, zi, t, u)) break;
    if (count - published >= block) {
      if (stop_.load(std::memory_order_relaxed)) break;
      {
        std::lock_guard lock(mutex_);
        ready_.store(count, std::memory_order_release);
      }
      grown_.notify_all();
      published = count;
      block = std::min(block * 2, 4096L);
    }
  }
  {
    std::lock_guard lock(mutex_);
    ready_.store(count, std::memory_order_release);
    done_.store(true, std::memory_order_release);
  }
  grown_.notify_all();
}

}  // namespace deep

void DeepPicture::Impl::Prepare() {
  const mpfr_prec_t refPrec = prec + 64;
  deep::Mp zero(64);
  mpfr_set_zero(zero.get(), 1);
  if (view.mandel) {
    centreOrbit.Start(zero, zero, centreRe, centreIm, view.maxCount, refPrec, x87Steps);
  } else {
    centreOrbit.Start(centreRe, centreIm, juliaRe, juliaIm, view.maxCount, refPrec, x87Steps);
    criticalOrbit.Start(zero, zero, juliaRe, juliaIm, view.maxCount, refPrec, x87Steps);
  }
  offset.resize(static_cast<std::size_t>(n));
  offsetPairs.resize(static_cast<std::size_t>(n));
  deep::Mp t(128);
  for (int i = 0; i < n; ++i) {
    Offset(t, i);
    const auto k = static_cast<std::size_t>(i);
    offset[k] = deep::MpfrToExtended(t);
    offsetPairs[k].split = deep::SplitPair(offset[k], offsetPairs[k].hi, offsetPairs[k].lo);
  }
}

namespace {

// The state of one pixel between runs of steps; the layout is that of
// deepstep_x87.S. f is 4E (see above).
struct DeepSteps {
  Extended dr, di, f, m, cr, ci, dcHalf;
  const RefPoint* ref;
  long k, len;
  std::int32_t count, maxCount;
  std::uint64_t steps;
  const RefPair* pairs;  // the x87 loop's points
  const double* sizes;   // PointSizeUp of the points
  // cr and ci as double pairs and dcHalf as a double, for the x87 loop
  // that reads no ten-byte values (dcHalf is then this double exactly).
  double crHi, crLo, ciHi, ciLo, dcHalfDouble;
};

// What ended a run of steps.
enum StepEvent : int {
  kRebaseTest = X87_EVENT_REBASE_TEST,  // |z| < |delta|, before a step
  kOrbitEnd = X87_EVENT_ORBIT_END,      // the known orbit ends, before a step
  kMaxReached = X87_EVENT_MAX_REACHED,  // the count reached maxCount
  kNearFour = X87_EVENT_NEAR_FOUR,      // |z|^2 above 4 - 2^-16
  kBoundLarge = X87_EVENT_BOUND_LARGE,  // the error bound above 2^-20
  kNotSplit = X87_EVENT_NOT_SPLIT,      // Z_k or Z_{k+1} not as double pairs (x87 loop), before a step
};

}  // namespace

#if defined(SORAPIKA_X87_KERNEL) && !defined(SORAPIKA_SOFT_EXTENDED)
extern "C" int sorapika_deep_steps_mandel(DeepSteps* s);
extern "C" int sorapika_deep_steps_julia(DeepSteps* s);
extern "C" int sorapika_deep_steps_mandel_pairs(DeepSteps* s);
static_assert(sizeof(Extended) == 16 && sizeof(RefPoint) == 32);
static_assert(offsetof(DeepSteps, dr) == X87_STEPS_DR && offsetof(DeepSteps, di) == X87_STEPS_DI &&
              offsetof(DeepSteps, f) == X87_STEPS_F && offsetof(DeepSteps, m) == X87_STEPS_M &&
              offsetof(DeepSteps, cr) == X87_STEPS_CR && offsetof(DeepSteps, ci) == X87_STEPS_CI &&
              offsetof(DeepSteps, dcHalf) == X87_STEPS_DC && offsetof(DeepSteps, ref) == 112 &&
              offsetof(DeepSteps, k) == X87_STEPS_K && offsetof(DeepSteps, len) == X87_STEPS_LEN &&
              offsetof(DeepSteps, count) == X87_STEPS_COUNT &&
              offsetof(DeepSteps, maxCount) == X87_STEPS_MAX &&
              offsetof(DeepSteps, steps) == X87_STEPS_STEPS &&
              offsetof(DeepSteps, pairs) == X87_STEPS_PAIRS &&
              offsetof(DeepSteps, crHi) == X87_STEPS_CRHI && offsetof(DeepSteps, crLo) == X87_STEPS_CRHI + 8 &&
              offsetof(DeepSteps, ciHi) == X87_STEPS_CIHI && offsetof(DeepSteps, ciLo) == X87_STEPS_CIHI + 8 &&
              offsetof(DeepSteps, dcHalfDouble) == X87_STEPS_DCD);
static_assert(sizeof(RefPair) == X87_PAIR_SIZE && offsetof(RefPair, re2Hi) == X87_PAIR_RE2 &&
              offsetof(RefPair, re2Lo) == X87_PAIR_RE2 + 8 && offsetof(RefPair, im2Hi) == X87_PAIR_IM2 &&
              offsetof(RefPair, im2Lo) == X87_PAIR_IM2 + 8 && offsetof(RefPair, reHi) == X87_PAIR_RE &&
              offsetof(RefPair, reLo) == X87_PAIR_RE + 8 && offsetof(RefPair, imHi) == X87_PAIR_IM &&
              offsetof(RefPair, imLo) == X87_PAIR_IM + 8 && offsetof(RefPair, zb) == X87_PAIR_ZB &&
              offsetof(RefPair, split) == X87_PAIR_SPLIT);
template <bool kJulia>
static int X87Steps(DeepSteps& s, bool dcPairs) {
  if (kJulia) return sorapika_deep_steps_julia(&s);
  return dcPairs ? sorapika_deep_steps_mandel_pairs(&s) : sorapika_deep_steps_mandel(&s);
}
#else
template <bool kJulia>
static int X87Steps(DeepSteps&, bool) { return kBoundLarge; }  // never called: no such kernel
#endif

namespace {

// The steps of one pixel until an event (the x87 loop does the same, value
// for value). Julia sets have dc = 0: their steps leave out its additions.
template <bool kJulia>
int PortableSteps(DeepSteps& s) {
  Extended dr = s.dr, di = s.di, f = s.f, m = s.m;
  const Extended cr = s.cr, ci = s.ci, dcHalf = s.dcHalf;
  const RefPoint* ref = s.ref;
  const double* sizes = s.sizes;
  long k = s.k;
  std::int32_t count = s.count;
  std::uint64_t steps = s.steps;
  int event;
  for (;;) {
    const Extended sr = dr * dr, si = di * di;
    if (m < sr + si) {
      event = kRebaseTest;
      break;
    }
    if (k + 1 >= s.len) {
      event = kOrbitEnd;
      break;
    }
    const RefPoint& z = ref[k];
    // The bound: F' = F ((sqrt(m) G + tiny) + F) + L.
    const Extended d1 = AbsOf(dr) + AbsOf(di);
    Extended local = d1 * (d1 + Extended(sizes[k]));
    if constexpr (!kJulia) local = local + dcHalf;
    const Extended l = local * Extended(kLocalU);
    const Extended g = (SqrtOf(m) * Extended(kGrowth) + Extended(kGrowthTiny)) + f;
    f = f * g + l;
    // delta' = delta w + dc, w = 2 Z + delta.
    const Extended wr = z.re * Extended(2) + dr, wi = z.im * Extended(2) + di;
    Extended ndr = dr * wr - di * wi;
    Extended ndi = di * wr + dr * wi;
    if constexpr (!kJulia) {
      ndr = ndr + cr;
      ndi = ndi + ci;
    }
    dr = ndr;
    di = ndi;
    ++k;
    const Extended zr = ref[k].re + dr, zi = ref[k].im + di;
    m = zr * zr + zi * zi;
    ++steps;
    ++count;
    if (count == s.maxCount) {
      event = kMaxReached;
      break;
    }
    if (m > Extended(kCarefulFrom)) {
      event = kNearFour;
      break;
    }
    if (!(f <= Extended(kLimitF))) {
      event = kBoundLarge;
      break;
    }
  }
  s.dr = dr;
  s.di = di;
  s.f = f;
  s.m = m;
  s.k = k;
  s.count = count;
  s.steps = steps;
  return event;
}

}  // namespace

// The pixel starts on the centre's orbit and moves to the orbit from 0 (the
// same for Mandelbrot sets, the critical orbit for Julia sets). The runs of
// steps stop at every event; the events are settled here.
template <bool kJulia>
std::int32_t DeepPicture::Impl::Run(Extended ox, Extended oy, std::uint64_t& stepCount,
                                    std::uint64_t& rebaseCount,
                                    const std::atomic<bool>* stop, const OffsetPair* pairX,
                                    const OffsetPair* pairY) const {
  // Runs of steps end at least this often, to look at `stop`.
  constexpr long kStepsBetweenLooks = 1L << 16;
  const auto limit = [&](long len, long k) { return std::min(len, k + kStepsBetweenLooks); };
  Orbit ref(centreOrbit);
  Orbit fromZero(kJulia ? criticalOrbit : centreOrbit);
  ref.Reach(2);
  DeepSteps s;
  // Julia: delta starts at the pixel's offset (rounded once); Mandelbrot:
  // delta starts at 0 and dc is the offset.
  s.dr = kJulia ? ox : Extended(0);
  s.di = kJulia ? oy : Extended(0);
  s.cr = kJulia ? Extended(0) : ox;
  s.ci = kJulia ? Extended(0) : oy;
  s.f = kJulia ? Extended(kOffsetU4) * (AbsOf(ox) + AbsOf(oy)) : Extended(0);
  s.dcHalf = (AbsOf(s.cr) + AbsOf(s.ci)) * Extended(0.5);
  // dcHalf as a double above it where one exists (in both kernels, so that
  // they keep the same values); then on the x87, with dc as double pairs,
  // the loop of Mandelbrot sets reads no ten-byte values.
  bool dcPairs = false;
  if (!kJulia) {
    const double up = deep::UpToNormalDouble(s.dcHalf);
    if (up >= 0) {
      s.dcHalf = Extended(up);
      s.dcHalfDouble = up;
      dcPairs = x87Steps && pairX && pairY && pairX->split && pairY->split;
    }
    if (dcPairs) {
      s.crHi = pairX->hi;
      s.crLo = pairX->lo;
      s.ciHi = pairY->hi;
      s.ciLo = pairY->lo;
    }
  }
  {
    // m = |z|^2 of the current z = Z_k + delta_k.
    const Extended zr = ref.Re(0) + s.dr, zi = ref.Im(0) + s.di;
    s.m = zr * zr + zi * zi;
  }
  s.ref = ref.p;
  s.pairs = ref.orbit->pairs();
  s.sizes = ref.orbit->sizes();
  s.k = 0;
  s.len = limit(ref.len, 0);
  s.count = 1;
  s.maxCount = static_cast<std::int32_t>(view.maxCount);
  s.steps = 0;
  std::uint64_t rebases = 0;
  std::int32_t result = -1;
  for (;;) {
    int event = x87Steps ? X87Steps<kJulia>(s, dcPairs) : PortableSteps<kJulia>(s);
    if (event == kNotSplit) {
      // One step without the pairs, then back to the x87 loop.
      s.len = s.k + 2;
      event = PortableSteps<kJulia>(s);
      s.len = limit(ref.len, s.k);
    }
    if (event == kRebaseTest || event == kOrbitEnd) {
      if (stop && stop->load(std::memory_order_relaxed)) {
        result = kStopped;
        break;
      }
      const Extended sr = s.dr * s.dr, si = s.di * s.di;
      // |z| < |delta|, or the reference ends: move to the start of the
      // orbit from 0 with delta = z.
      if (s.m < sr + si || (s.k + 1 >= ref.len && !ref.Reach(s.k + 2))) {
        const Extended zr = ref.Re(s.k) + s.dr, zi = ref.Im(s.k) + s.di;
        s.f = s.f + Extended(kRebaseU4) * (AbsOf(zr) + AbsOf(zi) + AbsOf(s.dr) + AbsOf(s.di));
        s.dr = zr;
        s.di = zi;
        if (ref.orbit == fromZero.orbit) fromZero = ref;  // as far as it is known
        ref = fromZero;
        ref.Reach(2);
        s.ref = ref.p;
        s.pairs = ref.orbit->pairs();
        s.sizes = ref.orbit->sizes();
        s.k = 0;
        ++rebases;
      }
      s.len = limit(ref.len, s.k);
      continue;
    }
    if (event == kMaxReached) {
      result = s.count;
      break;
    }
    if (event == kNearFour) {
      if (trustEveryPixel) {  // tests only: the rounded |z|^2 decides
        if (s.m > Extended(4)) {
          result = s.count;
          break;
        }
        s.f = 0;
        continue;
      }
      // |z|^2 near 4 or above: decide only with room for the error of z
      // (E, the rounding of Z and of the sum) and of |z|^2 itself.
      const Extended zr = ref.Re(s.k) + s.dr, zi = ref.Im(s.k) + s.di;
      const Extended a = AbsOf(zr) + AbsOf(zi);
      const Extended e = s.f * Extended(kQuarter);
      const Extended ez = e + Extended(kRebaseU) * (a + AbsOf(s.dr) + AbsOf(s.di));
      const Extended margin = (a + a + ez) * ez + Extended(kEightU) * s.m;
      if (s.m - Extended(4) > margin) {
        result = s.count;
        break;
      }
      if (!(Extended(4) - s.m > margin)) break;  // undecidable here
      if (!(s.f <= Extended(kLimitF))) break;
      continue;
    }
    if (trustEveryPixel) {  // kBoundLarge, ignored (tests only): the steps go on
      s.f = 0;
      continue;
    }
    break;  // kBoundLarge: the bound cannot vouch for the pixel
  }
  stepCount += s.steps;
  rebaseCount += rebases;
  return result;
}

std::int32_t DeepPicture::Impl::Perturbed(Extended ox, Extended oy, std::uint64_t& stepCount,
                                          std::uint64_t& rebaseCount,
                                          const std::atomic<bool>* stop,
                                          const OffsetPair* pairX,
                                          const OffsetPair* pairY) const {
  return view.mandel ? Run<false>(ox, oy, stepCount, rebaseCount, stop, pairX, pairY)
                     : Run<true>(ox, oy, stepCount, rebaseCount, stop, pairX, pairY);
}

void DeepPicture::Impl::Row(int r, int x0, int x1, std::int32_t* out,
                            const std::atomic<bool>* stop) const {
  std::uint64_t stepSum = 0, rebaseSum = 0, preciseSum = 0;
  const Extended oy = offset[static_cast<std::size_t>(r)];
  for (int x = x0; x < x1; ++x) {
    if (stop && stop->load(std::memory_order_relaxed)) break;
    const auto k = static_cast<std::size_t>(x);
    std::int32_t c = Perturbed(offset[k], oy, stepSum, rebaseSum, stop, &offsetPairs[k],
                               &offsetPairs[static_cast<std::size_t>(r)]);
    if (c == kStopped) break;
    if (c < 0) {
      c = DirectCount(x, r, prec, stop);
      ++preciseSum;
      if (c < 0) break;  // stopped
    }
    out[x - x0] = c;
  }
  steps.fetch_add(stepSum, std::memory_order_relaxed);
  rebases.fetch_add(rebaseSum, std::memory_order_relaxed);
  precise.fetch_add(preciseSum, std::memory_order_relaxed);
}

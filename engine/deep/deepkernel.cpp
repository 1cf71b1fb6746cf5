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
// The error bound E is an upper bound on |delta~ - delta| (complex modulus)
// between the computed delta~ and the exact one. With u = 2^-64 the unit
// roundoff, D = |delta|_1 and Zb = |Z|_1 (|re| + |im|, at least the modulus),
// the rounding of one step's operations, of Z and of dc adds at most
//   8u Zb D + 4u D^2 + 2u |dc|_1 <= 16u D (Zb + D) + 8u |dc|_1,
// and the old error is multiplied by at most |2 z + e| <= 2|z~| + 4E + tiny,
// z~ the computed z of the step's start (|z~|^2 is at hand from its escape
// test). So
//   E' = E (2 sqrt(|z~|^2) (1 + 2^-58) + 4E + 2^-56) + 16u D (Zb + D) + 8u |dc|_1
// bounds the new error, with room for the rounding of E itself. The escape
// test is trusted only where |z~|^2 lies farther from 4 than the error of z
// can move it; a pixel with E above 2^-20 or with a test it cannot trust
// goes to the direct MPFR iteration.
#include <algorithm>

#include "engine/deep/deepimpl.h"

using deep::AbsOf;
using deep::RefPoint;
using deep::SqrtOf;

namespace {

// The bound's constants, all exact doubles (cheap loads on the x87).
constexpr double kEightU = 0x1p-61;
constexpr double kSixteenU = 0x1p-60;
constexpr double kRebaseU = 0x1p-61;
constexpr double kGrowth = 0x1.0000000000001p+1;  // 2 (1 + 2^-52)
constexpr double kGrowthTiny = 0x1p-56;
constexpr double kErrorLimit = 0x1p-20;
// Below this |z|^2 a step cannot escape while E <= 2^-20: 4 - 2^-16.
constexpr double kCarefulFrom = 4.0 - 0x1p-16;
constexpr double kHalfU = 0x1p-65;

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

SharedOrbit::~SharedOrbit() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  if (inputs_) mpfr_clears(z0r_, z0i_, cr_, ci_, static_cast<mpfr_ptr>(nullptr));
}

void SharedOrbit::Start(mpfr_srcptr z0r, mpfr_srcptr z0i, mpfr_srcptr cr, mpfr_srcptr ci,
                        long maxCount, mpfr_prec_t prec) {
  capacity_ = maxCount;  // indices 0 .. maxCount - 1
  // Pages are taken as the orbit grows.
  points_.reset(new RefPoint[static_cast<std::size_t>(capacity_)]);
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
  Mp zr(prec), zi(prec), t(prec), u(prec);
  mpfr_set(zr, z0r_, MPFR_RNDN);
  mpfr_set(zi, z0i_, MPFR_RNDN);
  // Published in blocks that grow, so that the first pixels start at once.
  long published = 0, block = 64;
  points_[0] = {MpfrToExtended(zr), MpfrToExtended(zi)};
  long count = 1;
  for (long k = 1; k < capacity_; ++k) {
    mpfr_sqr(t, zr, MPFR_RNDN);
    mpfr_sqr(u, zi, MPFR_RNDN);
    mpfr_sub(t, t, u, MPFR_RNDN);
    mpfr_add(t, t, cr_, MPFR_RNDN);
    mpfr_mul(u, zr, zi, MPFR_RNDN);
    mpfr_mul_2ui(u, u, 1, MPFR_RNDN);
    mpfr_add(zi, u, ci_, MPFR_RNDN);
    mpfr_swap(zr, t);
    points_[static_cast<std::size_t>(k)] = {MpfrToExtended(zr), MpfrToExtended(zi)};
    count = k + 1;
    mpfr_sqr(t, zr, MPFR_RNDN);
    mpfr_sqr(u, zi, MPFR_RNDN);
    mpfr_add(t, t, u, MPFR_RNDN);
    if (mpfr_cmp_ui(t, 4) > 0) break;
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
    centreOrbit.Start(zero, zero, centreRe, centreIm, view.maxCount, refPrec);
  } else {
    centreOrbit.Start(centreRe, centreIm, juliaRe, juliaIm, view.maxCount, refPrec);
    criticalOrbit.Start(zero, zero, juliaRe, juliaIm, view.maxCount, refPrec);
  }
  offset.resize(static_cast<std::size_t>(n));
  deep::Mp t(128);
  for (int i = 0; i < n; ++i) {
    Offset(t, i);
    offset[static_cast<std::size_t>(i)] = deep::MpfrToExtended(t);
  }
}

std::int32_t DeepPicture::Impl::Perturbed(Extended ox, Extended oy, std::uint64_t& stepCount,
                                          std::uint64_t& rebaseCount) const {
  return view.mandel ? Run<false>(ox, oy, stepCount, rebaseCount)
                     : Run<true>(ox, oy, stepCount, rebaseCount);
}

// The pixel starts on the centre's orbit and moves to the orbit from 0 (the
// same for Mandelbrot sets, the critical orbit for Julia sets).
template <bool kJulia>
std::int32_t DeepPicture::Impl::Run(Extended ox, Extended oy, std::uint64_t& stepCount,
                                    std::uint64_t& rebaseCount) const {
  Orbit ref(centreOrbit);
  Orbit fromZero(kJulia ? criticalOrbit : centreOrbit);
  ref.Reach(2);
  // Julia: delta starts at the pixel's offset (rounded once); Mandelbrot:
  // delta starts at 0 and dc is the offset.
  Extended dr = kJulia ? ox : Extended(0), di = kJulia ? oy : Extended(0);
  const Extended cr = kJulia ? Extended(0) : ox, ci = kJulia ? Extended(0) : oy;
  Extended e = kJulia ? Extended(kHalfU) * (AbsOf(ox) + AbsOf(oy)) : Extended(0);
  const Extended dcTerm = Extended(kEightU) * (AbsOf(cr) + AbsOf(ci));
  // m = |z|^2 of the current z = Z_k + delta_k.
  Extended m;
  {
    const Extended zr = ref.Re(0) + dr, zi = ref.Im(0) + di;
    m = zr * zr + zi * zi;
  }
  const std::int32_t maxCount = static_cast<std::int32_t>(view.maxCount);
  long k = 0;
  std::uint64_t steps = 0, rebases = 0;
  std::int32_t result = -1;
  for (std::int32_t count = 1;;) {
    Extended sr = dr * dr, si = di * di;
    // |z| < |delta|, or the reference ends: move to the start of the orbit
    // from 0 with delta = z.
    if (m < sr + si || (k + 1 >= ref.len && !ref.Reach(k + 2))) {
      const Extended zr = ref.Re(k) + dr, zi = ref.Im(k) + di;
      e = e + Extended(kRebaseU) * (AbsOf(zr) + AbsOf(zi) + AbsOf(dr) + AbsOf(di));
      dr = zr;
      di = zi;
      sr = dr * dr;
      si = di * di;
      if (ref.orbit == fromZero.orbit) fromZero = ref;  // as far as it is known
      ref = fromZero;
      ref.Reach(2);
      k = 0;
      ++rebases;
    }
    const Extended refR = ref.Re(k), refI = ref.Im(k);
    const Extended d1 = AbsOf(dr) + AbsOf(di);
    const Extended g = SqrtOf(m) * Extended(kGrowth) + (e * Extended(4) + Extended(kGrowthTiny));
    const Extended local = Extended(kSixteenU) * d1 * (AbsOf(refR) + AbsOf(refI) + d1);
    e = kJulia ? e * g + local : e * g + (local + dcTerm);
    Extended ndr = (refR * dr - refI * di) * Extended(2) + (sr - si);
    Extended ndi = (refR * di + refI * dr) * Extended(2) + (dr * di) * Extended(2);
    if (!kJulia) {
      ndr = ndr + cr;
      ndi = ndi + ci;
    }
    dr = ndr;
    di = ndi;
    ++k;
    const Extended zr = ref.Re(k) + dr, zi = ref.Im(k) + di;
    m = zr * zr + zi * zi;
    ++steps;
    ++count;
    if (count == maxCount) {
      result = maxCount;
      break;
    }
    if (m > Extended(kCarefulFrom)) {
      // |z|^2 near 4 or above: decide only with room for the error of z
      // (E, the rounding of Z and of the sum) and of |z|^2 itself.
      const Extended a = AbsOf(zr) + AbsOf(zi);
      const Extended ez = e + Extended(kRebaseU) * (a + AbsOf(dr) + AbsOf(di));
      const Extended margin = (a + a + ez) * ez + Extended(kEightU) * m;
      if (m - Extended(4) > margin) {
        result = count;
        break;
      }
      if (!(Extended(4) - m > margin)) break;  // undecidable here
    }
    if (!(e <= Extended(kErrorLimit))) break;
  }
  stepCount += steps;
  rebaseCount += rebases;
  return result;
}

void DeepPicture::Impl::Row(int r, int x0, int x1, std::int32_t* out) const {
  std::uint64_t stepSum = 0, rebaseSum = 0, preciseSum = 0;
  const Extended oy = offset[static_cast<std::size_t>(r)];
  for (int x = x0; x < x1; ++x) {
    std::int32_t c = Perturbed(offset[static_cast<std::size_t>(x)], oy, stepSum, rebaseSum);
    if (c < 0) {
      c = DirectCount(x, r, prec);
      ++preciseSum;
    }
    out[x - x0] = c;
  }
  steps.fetch_add(stepSum, std::memory_order_relaxed);
  rebases.fetch_add(rebaseSum, std::memory_order_relaxed);
  precise.fetch_add(preciseSum, std::memory_order_relaxed);
}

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

const Extended kEightU = ExtBits(0x3FFF - 61, 0x8000000000000000ULL);     // 2^-61
const Extended kSixteenU = ExtBits(0x3FFF - 60, 0x8000000000000000ULL);   // 2^-60
const Extended kGrowth = ExtBits(0x4000, 0x8000000000000020ULL);          // 2 (1 + 2^-58)
const Extended kGrowthTiny = ExtBits(0x3FFF - 56, 0x8000000000000000ULL); // 2^-56
const Extended kHalfU = ExtBits(0x3FFF - 65, 0x8000000000000000ULL);      // 2^-65
const Extended kRebaseU = ExtBits(0x3FFF - 61, 0x8000000000000000ULL);    // 2^-61
const Extended kErrorLimit = ExtBits(0x3FFF - 20, 0x8000000000000000ULL); // 2^-20
// Below this |z|^2 a step cannot escape while E <= 2^-20: 4 - 2^-16.
const Extended kCarefulFrom = Extended(4) - ExtBits(0x3FFF - 16, 0x8000000000000000ULL);

void ComputeOrbit(std::vector<RefPoint>& out, mpfr_srcptr z0r, mpfr_srcptr z0i, mpfr_srcptr cr,
                  mpfr_srcptr ci, long maxCount, mpfr_prec_t prec) {
  deep::Mp zr(prec), zi(prec), t(prec), u(prec);
  mpfr_set(zr, z0r, MPFR_RNDN);
  mpfr_set(zi, z0i, MPFR_RNDN);
  out.clear();
  out.push_back({deep::MpfrToExtended(zr), deep::MpfrToExtended(zi)});
  for (long k = 1; k < maxCount; ++k) {
    mpfr_sqr(t, zr, MPFR_RNDN);
    mpfr_sqr(u, zi, MPFR_RNDN);
    mpfr_sub(t, t, u, MPFR_RNDN);
    mpfr_add(t, t, cr, MPFR_RNDN);
    mpfr_mul(u, zr, zi, MPFR_RNDN);
    mpfr_mul_2ui(u, u, 1, MPFR_RNDN);
    mpfr_add(zi, u, ci, MPFR_RNDN);
    mpfr_swap(zr, t);
    out.push_back({deep::MpfrToExtended(zr), deep::MpfrToExtended(zi)});
    mpfr_sqr(t, zr, MPFR_RNDN);
    mpfr_sqr(u, zi, MPFR_RNDN);
    mpfr_add(t, t, u, MPFR_RNDN);
    if (mpfr_cmp_ui(t, 4) > 0) break;
  }
}

}  // namespace

void DeepPicture::Impl::Prepare() {
  const mpfr_prec_t refPrec = prec + 64;
  deep::Mp zero(64);
  mpfr_set_zero(zero.get(), 1);
  if (view.mandel) {
    ComputeOrbit(centreOrbit, zero, zero, centreRe, centreIm, view.maxCount, refPrec);
  } else {
    ComputeOrbit(centreOrbit, centreRe, centreIm, juliaRe, juliaIm, view.maxCount, refPrec);
    ComputeOrbit(criticalOrbit, zero, zero, juliaRe, juliaIm, view.maxCount, refPrec);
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
  const bool julia = !view.mandel;
  const RefPoint* ref = centreOrbit.data();
  long len = static_cast<long>(centreOrbit.size());
  // Julia: delta starts at the pixel's offset (rounded once); Mandelbrot:
  // delta starts at 0 and dc is the offset.
  Extended dr = julia ? ox : Extended(0), di = julia ? oy : Extended(0);
  const Extended cr = julia ? Extended(0) : ox, ci = julia ? Extended(0) : oy;
  Extended e = julia ? kHalfU * (AbsOf(ox) + AbsOf(oy)) : Extended(0);
  const Extended dcTerm = kEightU * (AbsOf(cr) + AbsOf(ci));
  Extended sr = dr * dr, si = di * di;
  Extended zr = ref[0].re + dr, zi = ref[0].im + di;
  Extended m = zr * zr + zi * zi;
  const std::int32_t maxCount = static_cast<std::int32_t>(view.maxCount);
  long k = 0;
  std::uint64_t steps = 0, rebases = 0;
  std::int32_t result = -1;
  for (std::int32_t count = 1;;) {
    if (k + 1 >= len) {
      // The reference ends: continue from the start of an orbit with Z_0 = 0.
      e = e + kRebaseU * (AbsOf(zr) + AbsOf(zi) + AbsOf(dr) + AbsOf(di));
      dr = zr;
      di = zi;
      sr = dr * dr;
      si = di * di;
      if (julia) {
        ref = criticalOrbit.data();
        len = static_cast<long>(criticalOrbit.size());
      }
      k = 0;
      ++rebases;
    }
    const Extended refR = ref[k].re, refI = ref[k].im;
    const Extended d1 = AbsOf(dr) + AbsOf(di);
    const Extended g = SqrtOf(m) * kGrowth + (e * Extended(4) + kGrowthTiny);
    e = e * g + (kSixteenU * d1 * (AbsOf(refR) + AbsOf(refI) + d1) + dcTerm);
    const Extended ndr = ((refR * dr - refI * di) * Extended(2) + (sr - si)) + cr;
    const Extended ndi = ((refR * di + refI * dr) * Extended(2) + (dr * di) * Extended(2)) + ci;
    dr = ndr;
    di = ndi;
    ++k;
    sr = dr * dr;
    si = di * di;
    zr = ref[k].re + dr;
    zi = ref[k].im + di;
    m = zr * zr + zi * zi;
    ++steps;
    ++count;
    if (count == maxCount) {
      result = maxCount;
      break;
    }
    if (m > kCarefulFrom) {
      // |z|^2 near 4 or above: decide only with room for the error of z
      // (E, the rounding of Z and of the sum) and of |z|^2 itself.
      const Extended a = AbsOf(zr) + AbsOf(zi);
      const Extended ez = e + kRebaseU * (a + AbsOf(dr) + AbsOf(di));
      const Extended margin = (a + a + ez) * ez + kEightU * m;
      if (m - Extended(4) > margin) {
        result = count;
        break;
      }
      if (!(Extended(4) - m > margin)) break;  // undecidable here
    }
    if (!(e <= kErrorLimit)) break;
    if (m < sr + si) {
      // |z| < |delta|: rebase onto the start of an orbit with Z_0 = 0.
      e = e + kRebaseU * (AbsOf(zr) + AbsOf(zi) + AbsOf(dr) + AbsOf(di));
      dr = zr;
      di = zi;
      sr = dr * dr;
      si = di * di;
      if (julia) {
        ref = criticalOrbit.data();
        len = static_cast<long>(criticalOrbit.size());
      }
      k = 0;
      ++rebases;
    }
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

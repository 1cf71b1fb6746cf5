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
using deep::RefPair;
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

// An orbit of ten-byte values.
struct ExtOrbit {
  const RefPoint* p;
  long len;
  Extended Re(long k) const { return p[k].re; }
  Extended Im(long k) const { return p[k].im; }
};

// An orbit of double pairs: the same values.
struct PairOrbit {
  const RefPair* p;
  long len;
  Extended Re(long k) const { return Extended(p[k].reHi) + Extended(p[k].reLo); }
  Extended Im(long k) const { return Extended(p[k].imHi) + Extended(p[k].imLo); }
};

// v as hi + lo, both exact doubles whose sum is v; false when it does not split so.
bool Split(Extended v, double& hi, double& lo) {
  const std::uint16_t e = ExtSignExp(v) & 0x7FFF;
  if (e == 0x7FFF) return false;
  if (ExtSignificand(v) == 0) {
    hi = (ExtSignExp(v) & 0x8000) ? -0.0 : 0.0;
    lo = 0.0;
    return ExtToBytes(Extended(hi) + Extended(lo)) == ExtToBytes(v);
  }
  // Normal doubles with room for the low part: 2^-950 .. 2^1000.
  if (e < 0x3FFF - 950 || e > 0x3FFF + 1000) return false;
  deep::Mp m(64), h(53), l(64);
  deep::ExtendedToMpfr(m, v);
  mpfr_set(h, m, MPFR_RNDN);
  mpfr_sub(l, m, h, MPFR_RNDN);
  hi = mpfr_get_d(h, MPFR_RNDN);
  lo = mpfr_get_d(l, MPFR_RNDN);
  return static_cast<double>(mpfr_get_d(l, MPFR_RNDN)) == lo && mpfr_cmp_d(l, lo) == 0 &&
         ExtToBytes(Extended(hi) + Extended(lo)) == ExtToBytes(v);
}

bool SplitOrbit(const std::vector<RefPoint>& in, std::vector<RefPair>& out) {
  out.resize(in.size());
  for (std::size_t k = 0; k < in.size(); ++k) {
    if (!Split(in[k].re, out[k].reHi, out[k].reLo) || !Split(in[k].im, out[k].imHi, out[k].imLo)) {
      out.clear();
      return false;
    }
  }
  return true;
}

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
  // Pairs of doubles only where they pay: the x87's ten-byte loads.
  if (!kSoftExtended) {
    pairs = SplitOrbit(centreOrbit, centrePairs) && SplitOrbit(criticalOrbit, criticalPairs);
    if (!pairs) {
      centrePairs.clear();
      criticalPairs.clear();
    }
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
  if (pairs) {
    const PairOrbit c{centrePairs.data(), static_cast<long>(centrePairs.size())};
    const PairOrbit z{criticalPairs.data(), static_cast<long>(criticalPairs.size())};
    return view.mandel ? Run<false>(c, c, ox, oy, stepCount, rebaseCount)
                       : Run<true>(c, z, ox, oy, stepCount, rebaseCount);
  }
  const ExtOrbit c{centreOrbit.data(), static_cast<long>(centreOrbit.size())};
  const ExtOrbit z{criticalOrbit.data(), static_cast<long>(criticalOrbit.size())};
  return view.mandel ? Run<false>(c, c, ox, oy, stepCount, rebaseCount)
                     : Run<true>(c, z, ox, oy, stepCount, rebaseCount);
}

// `first` is the orbit that the pixel starts on, `second` the orbit from 0
// that it moves to (the same for Mandelbrot sets).
template <bool kJulia, class Orbit>
std::int32_t DeepPicture::Impl::Run(const Orbit& first, const Orbit& second, Extended ox,
                                    Extended oy, std::uint64_t& stepCount,
                                    std::uint64_t& rebaseCount) const {
  Orbit ref = first;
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
    if (m < sr + si || k + 1 >= ref.len) {
      const Extended zr = ref.Re(k) + dr, zi = ref.Im(k) + di;
      e = e + Extended(kRebaseU) * (AbsOf(zr) + AbsOf(zi) + AbsOf(dr) + AbsOf(di));
      dr = zr;
      di = zi;
      sr = dr * dr;
      si = di * di;
      ref = second;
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

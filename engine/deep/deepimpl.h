// The inside of DeepPicture: the view in MPFR, the reference orbits in the
// extended type and the per-pixel kernel.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine/deep/deepmpfr.h"
#include "engine/deep/deepview.h"

namespace deep {

// A square root of the software type within one unit in the last place
// (for error bounds only).
Extended SoftSqrt(Extended v);

// |v| by clearing the sign bit: one instruction on the x87.
template <class T>
inline T AbsOf(T v) {
  if constexpr (std::is_same_v<T, long double>) {
    return __builtin_fabsl(v);
  } else {
    return T::FromBits(static_cast<std::uint16_t>(v.SignExp() & 0x7FFF), v.Significand());
  }
}

// The square root, correctly rounded (upwards or not, a bound of it within
// one unit in the last place, which the error bound's margins cover).
template <class T>
inline T SqrtOf(T v) {
  if constexpr (std::is_same_v<T, long double>) {
    return __builtin_sqrtl(v);
  } else {
    return SoftSqrt(v);
  }
}

// One point of a reference orbit, rounded to the extended type.
struct RefPoint {
  Extended re, im;
};

}  // namespace deep

struct DeepPicture::Impl {
  Impl(const DeepView& view, int n);
  ~Impl();

  // Computes the reference orbits and the pixels' offsets from the centre.
  void Prepare();
  void Row(int r, int x0, int x1, std::int32_t* out) const;
  std::int32_t DirectCount(int x, int r, long bits) const;

  // width * (2i - n) / (2n): the offset of column or row i from the centre.
  void Offset(mpfr_ptr out, int i) const;
  // The point of pixel (x, r), rounded once to the precision of pr and pi.
  void PixelPoint(mpfr_ptr pr, mpfr_ptr pi, int x, int r) const;

  // The count of the pixel whose offset from the centre is (ox, oy), by
  // perturbation; -1 when the error bound cannot vouch for it.
  std::int32_t Perturbed(Extended ox, Extended oy, std::uint64_t& steps,
                         std::uint64_t& rebases) const;

  DeepView view;
  int n;
  long prec;
  mpfr_t centreRe, centreIm, width;  // at prec + 128 bits
  mpfr_t juliaRe, juliaIm;           // exact (64 bits)

  // The orbit of the centre (Z_0 = 0 for Mandelbrot, the centre for Julia)
  // and, for Julia sets, the orbit of the critical point 0, each up to the
  // first point with |Z|^2 > 4 or up to index M - 1, at prec + 64 bits.
  std::vector<deep::RefPoint> centreOrbit, criticalOrbit;
  // offset[i]: width * (2i - n) / (2n) rounded once, for columns and rows.
  std::vector<Extended> offset;

  mutable std::atomic<std::uint64_t> steps{0}, rebases{0}, precise{0};
};

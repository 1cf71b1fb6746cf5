// The inside of DeepPicture: the view in MPFR, the reference orbits in the
// extended type and the per-pixel kernel.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/deep/deepmpfr.h"
#include "engine/deep/deepview.h"

struct DeepPicture::Impl {
  Impl(const DeepView& view, int n);
  ~Impl();

  // Computes the reference orbits and the pixels' offsets from the centre.
  void Prepare();
  void Row(int r, int x0, int x1, std::int32_t* out) const;
  std::int32_t DirectCount(int x, int r) const;

  // width * (2i - n) / (2n): the offset of column or row i from the centre.
  void Offset(mpfr_ptr out, int i) const;
  // The point of pixel (x, r), rounded once to the precision of pr and pi.
  void PixelPoint(mpfr_ptr pr, mpfr_ptr pi, int x, int r) const;

  DeepView view;
  int n;
  long prec;
  mpfr_t centreRe, centreIm, width;  // at prec + 64 bits
  mpfr_t juliaRe, juliaIm;           // exact (64 bits)

  mutable std::atomic<std::uint64_t> steps{0}, rebases{0}, precise{0};
};

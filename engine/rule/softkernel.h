// The escape-time rule computed with the software extended type, fast: a
// row of counts at a time, bit for bit the counts of EscapeCount in the
// software build (and so those of the x87 build).
#pragma once

#include <cstdint>

#include "engine/rule/drawparam.h"
#include "engine/number/softext.h"

// What a row of counts depends on, in the software type's ten-byte values:
// the lower-left corner, the Julia constant, the pixel pitch (PitchOf) and
// whether the picture is the Mandelbrot set.
struct SoftView {
  SoftExt kaisiR, kaisiI;
  SoftExt kasanR, kasanI;
  SoftExt pitch;
  bool mandel = false;
};

// The view of draw parameters `p` and pitch `pitch`, the same ten bytes.
SoftView SoftViewOf(const TDrawParam& p, Extended pitch);

// out[i] = the escape count of pixel (x0 + i, r) for i in 0..n-1: exactly
// EscapeCount(x0 + i, r, pitch, p) for the view's values, for every
// encoding of them (NaNs, infinities, subnormals and invalid encodings
// included), on any processor. The iteration runs on unpacked numbers while
// every operand and result is a normal number, and goes through SoftExt's
// own operations for any step that is not. Pure; touches no x87 state.
void SoftEscapeRow(int r, int x0, int n, const SoftView& v, std::int32_t* out);

// engine/rule: the escape rule and the colour rule. escape holds the rule
// and the count grid; rowkernel (with rowkernel_x87.S) and softkernel are
// its fast row loops, drawparam the values the rule reads, color and
// smoothcolour the colours of counts; x87abi.h what the assembly and the
// C++ share.
//
// Escape-time iteration and the grid of counts.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/rule/drawparam.h"
#include "engine/rule/x87abi.h"

inline constexpr int kPictureSize = 400;
inline constexpr std::int32_t kMaxCount = SORAPIKA_MAX_COUNT;  // the point counts as inside the set
inline constexpr std::int32_t kNotComputed = -1;

// The distance between neighbouring pixels: range times the extended value
// nearest to 0.0025, one rounded multiplication (not range / 400).
Extended PitchOf(Extended range);

// The distance between neighbouring pixels of a picture `size` pixels wide
// and high over the same square: range times the extended value nearest to
// 1 / size, one rounded multiplication. For 400 it equals PitchOf(range).
// Needs the extended precision mode.
Extended PitchOf(Extended range, int size);

// The escape count of pixel (x, r), x and r in 0..399 for the window's
// picture and up to the picture's size less one for larger ones (r = 0 is
// the bottom row), under z <- z*z + c with the given pitch and parameters: 2..599 when
// the point escaped after that count minus one steps, 600 when it did not
// within 599 steps. Every operation rounds to nearest in the extended
// format, in the order of the rule. An overflowing or not-a-number |z|^2
// counts as escaped. Pure; needs the extended precision mode.
std::int32_t EscapeCount(int x, int r, Extended pitch, const TDrawParam& p);

// The rule of EscapeCount, which is EscapeRule with a no-op `onEscape`;
// `onEscape(n, zr, zi, cr, ci)` sees the count, the first iterate past the
// bound and the constant of the step (not called for a point that does not escape), for
// colourings that look beyond the count.
template <typename OnEscape>
std::int32_t EscapeRule(int x, int r, Extended pitch, const TDrawParam& p, OnEscape&& onEscape) {
  const Extended pr = static_cast<Extended>(x) * pitch + p.kaisiR;
  const Extended pi = static_cast<Extended>(r) * pitch + p.kaisiI;
  Extended zr, zi, cr, ci;
  if (p.mandel) {
    zr = 0;
    zi = 0;
    cr = pr;
    ci = pi;
  } else {
    zr = pr;
    zi = pi;
    cr = p.kasanR;
    ci = p.kasanI;
  }
  // One step after another, as the rule is written; the start value is never
  // tested. (Reusing the squares of the test in the next step measured
  // slower: it lengthens the chain that the x87 unit waits on.)
  for (std::int32_t n = 1;;) {
    const Extended nzr = ((zr * zr) - (zi * zi)) + cr;
    const Extended nzi = ((zr * zi) * Extended(2)) + ci;
    zr = nzr;
    zi = nzi;
    ++n;
    if (n == kMaxCount) return kMaxCount;
    // Not "m > 4": an overflow that leaves |z|^2 not a number escapes too.
    if (!((zr * zr) + (zi * zi) <= Extended(4))) {
      onEscape(n, zr, zi, cr, ci);
      return n;
    }
  }
}

// 400 x 400 counts, cell [x][r] at index x * 400 + r: -1 not computed in the
// current drawing, 2..599 escaped, 600 inside. Written only by the worker;
// each cell is read and written whole (relaxed atomics) so that a reader on
// another thread sees -1 or the final count, never a torn value.
extern std::atomic<std::int32_t> countGrid[kPictureSize * kPictureSize];

inline std::int32_t CountAt(int x, int r) {
  return countGrid[x * kPictureSize + r].load(std::memory_order_relaxed);
}
inline void SetCount(int x, int r, std::int32_t v) {
  countGrid[x * kPictureSize + r].store(v, std::memory_order_relaxed);
}

// Sets every cell of countGrid to -1.
void ClearCountGrid();

#include "engine/escape.h"

std::atomic<std::int32_t> countGrid[kPictureSize * kPictureSize];

Extended PitchOf(Extended range) {
  // The extended value nearest to 0.0025: 0A D7 A3 70 3D 0A D7 A3 F6 3F.
  static const Extended kStep = ExtBits(0x3FF6, 0xA3D70A3D70A3D70AULL);
  return range * kStep;
}

Extended PitchOf(Extended range, int size) {
  // The division rounds once to the extended value nearest to 1 / size.
  const Extended step = Extended(1) / Extended(size);
  return range * step;
}

std::int32_t EscapeCount(int x, int r, Extended pitch, const TDrawParam& p) {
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
    if (!((zr * zr) + (zi * zi) <= Extended(4))) return n;
  }
}

void ClearCountGrid() {
  for (auto& cell : countGrid) cell.store(kNotComputed, std::memory_order_relaxed);
}

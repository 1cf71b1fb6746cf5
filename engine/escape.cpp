#include "engine/escape.h"

std::atomic<std::int32_t> countGrid[kPictureSize * kPictureSize];

long double PitchOf(long double range) {
  // 0.0025L is the extended value nearest to 0.0025: 0A D7 A3 70 3D 0A D7 A3 F6 3F.
  return range * 0.0025L;
}

long double PitchOf(long double range, int size) {
  // The division rounds once to the extended value nearest to 1 / size.
  const long double step = 1.0L / static_cast<long double>(size);
  return range * step;
}

std::int32_t EscapeCount(int x, int r, long double pitch, const TDrawParam& p) {
  const long double pr = static_cast<long double>(x) * pitch + p.kaisiR;
  const long double pi = static_cast<long double>(r) * pitch + p.kaisiI;
  long double zr, zi, cr, ci;
  if (p.mandel) {
    zr = 0.0L;
    zi = 0.0L;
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
    const long double nzr = ((zr * zr) - (zi * zi)) + cr;
    const long double nzi = ((zr * zi) * 2.0L) + ci;
    zr = nzr;
    zi = nzi;
    ++n;
    if (n == kMaxCount) return kMaxCount;
    // Not "m > 4": an overflow that leaves |z|^2 not a number escapes too.
    if (!((zr * zr) + (zi * zi) <= 4.0L)) return n;
  }
}

void ClearCountGrid() {
  for (auto& cell : countGrid) cell.store(kNotComputed, std::memory_order_relaxed);
}

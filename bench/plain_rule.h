// The escape-time rule written as one plain loop, the yardstick of the
// benchmarks: nothing but the rule's arithmetic, no kernel and no tricks.
#pragma once

#include "engine/number/extended.h"

// The window's count of the point (cr, ci): z from 0, z <- z^2 + c, the
// count 600 untested, otherwise the first count with |z|^2 > 4.
inline int PlainCount(Extended cr, Extended ci) {
  Extended zr = 0, zi = 0;
  int k = 1;
  for (;;) {
    const Extended nzr = (zr * zr - zi * zi) + cr;
    const Extended nzi = (zr * zi) * 2 + ci;
    zr = nzr;
    zi = nzi;
    ++k;
    if (k == 600) return k;
    if (zr * zr + zi * zi > 4) return k;
  }
}

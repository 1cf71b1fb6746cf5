// Views of the tests: the default settings with another square and set
// kind, as a record and as the draw parameters derived from it.
#pragma once

#include "engine/number/extended.h"
#include "engine/rule/drawparam.h"
#include "engine/view/settings.h"

// The defaults with the corner (kaisiR, kaisiI), the width `range` and the
// Mandelbrot set (or the Julia set when `mandel` is false).
inline TSettingRec ViewOf(Extended kaisiR, Extended kaisiI, Extended range, bool mandel = true) {
  TSettingRec rec;
  DefaultSetting(rec);
  rec.kaisiR = kaisiR;
  rec.kaisiI = kaisiI;
  rec.range = range;
  rec.mandel = mandel ? 1 : 0;
  return rec;
}

// The draw parameters of ViewOf's record.
inline TDrawParam View(Extended kaisiR, Extended kaisiI, Extended range, bool mandel = true) {
  return DeriveDrawParam(ViewOf(kaisiR, kaisiI, range, mandel));
}

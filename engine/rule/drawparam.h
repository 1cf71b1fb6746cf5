// The draw parameters: the working copy of the settings that the worker,
// the row painter and the cursor readout read.
#pragma once

#include <cstdint>

#include "engine/view/settings.h"

// red + green * 256 + blue * 65536 in 32-bit arithmetic that wraps; with
// `invert`, each component is taken as 255 minus itself. No clamping.
std::uint32_t PackColor(std::int32_t red, std::int32_t green, std::int32_t blue, bool invert);

struct TDrawParam {
  Extended kaisiR = 0;
  Extended kaisiI = 0;
  Extended range = 0;
  Extended kasanR = 0;
  Extended kasanI = 0;
  bool mandel = false;
  std::uint32_t setColor = 0;    // colour of count 600, inverted already when hanten
  std::uint32_t outerColor = 0;  // colour of counts above boundary, likewise
  std::int32_t boundary = 0;     // largest count that the ramps colour
  std::int32_t rn = 0, rc = 0, gn = 0, gc = 0, bn = 0, bc = 0;
  bool hanten = false;
};

// The draw parameters of `rec`; the extended values are copied bit for bit.
TDrawParam DeriveDrawParam(const TSettingRec& rec);

// Written by ApplySetting only, and only while no drawing runs.
extern TDrawParam drawParam;

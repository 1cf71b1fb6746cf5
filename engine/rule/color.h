// The colour rule that turns an escape count into a packed colour.
#pragma once

#include <cstdint>

#include "engine/rule/drawparam.h"

// 600 takes p.setColor; a count above p.boundary (signed) takes p.outerColor;
// any other count is coloured by the three ramps (slope * n + offset in
// wrapping 32-bit arithmetic, clamped to 0..255, then packed, inverted when
// p.hanten).
std::uint32_t CountColor(std::int32_t n, const TDrawParam& p);

// The same rule for counts whose limit is `maxCount` instead of 600 (deep
// views): maxCount takes p.setColor, every other count (600 included when
// maxCount is not 600) p.outerColor above p.boundary and the ramps below.
// CountColorUpTo(n, 600, p) is CountColor(n, p).
std::uint32_t CountColorUpTo(std::int32_t n, std::int32_t maxCount, const TDrawParam& p);

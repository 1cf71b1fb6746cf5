// The colour rule that turns an escape count into a packed colour.
#pragma once

#include <cstdint>

#include "engine/drawparam.h"

// 600 takes p.setColor; a count above p.boundary (signed) takes p.outerColor;
// any other count is coloured by the three ramps (slope * n + offset in
// wrapping 32-bit arithmetic, clamped to 0..255, then packed, inverted when
// p.hanten).
std::uint32_t CountColor(std::int32_t n, const TDrawParam& p);

// The row kernel with every cr loaded whole, never rebuilt from two doubles:
// the path that a row takes when its cr values are not all sums of two
// doubles (beyond the double range, subnormal, -0, not finite), reached
// here with any view.
#pragma once

#include <cstdint>

#include "engine/rule/drawparam.h"

// EscapeRow's counts (engine/rule/rowkernel.h) with cr always loaded whole;
// EscapeRow itself in builds without the x87 kernel.
void EscapeRowWholeCr(int r, int x0, int n, Extended pitch, const TDrawParam& p,
                      std::int32_t* out);

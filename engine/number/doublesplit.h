// An extended value as the exact sum of two doubles, for the x87 loops that
// load two doubles and add them instead of one slow ten-byte load (the row
// kernel's cr, the deep steps' reference points and dc).
#pragma once

#include "engine/number/extended.h"

// True when `v` is hi + lo, hi the double nearest to `v` and lo the rest, a
// double exactly, so that the sum of the two in the extended type gives `v`
// bit for bit (+0 gives +0 + +0, -0 gives -0 + -0). False, with hi and lo
// unspecified, for values beyond the double range, values whose rest no
// double holds (below the normal doubles) and NaNs. The same answer in both
// builds of the extended type.
bool SplitIntoDoubles(Extended v, double& hi, double& lo);

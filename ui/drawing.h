// Starting and stopping a drawing, and the painting of its rows.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/bitmap.h"

// The 400 x 1 bitmap of PaintRow: created by the worker when it starts,
// then used only on the user-interface thread; freed by FormDestroy.
extern TBitmap* rowBitmap;

// Starts a drawing from the controls, unless one runs: reads the settings
// (a failure shows the input-error message and starts nothing), applies
// them, fills the picture black and raises the request last.
void StartDrawing();

// User-interface thread: colours row `row` of countGrid with drawParam into
// rowBitmap and copies it to picture line 399 - row.
void PaintRow(int row);
// The same from the row's counts side by side (countGrid's row `row`,
// column 0 first), as the worker has them at the hand-off.
void PaintRow(int row, const std::int32_t* counts);

// Called by PaintRow with the row's number once the row is in the picture,
// within the worker's hand-off (empty unless set; tests act there at a
// chosen row).
extern std::function<void(int)> rowPainted;

// The window's view history and its views as text (ui/form1_views.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/number/extended.h"
#include "engine/view/viewhistory.h"

// The views drawn in this run; emptied when the window is created.
extern ViewHistory viewHistory;

// Eighths of a degree of wheel turn over the picture not yet acted on (less
// than a notch); reset when a turn arrives during a drawing that the wheel
// did not start.
extern int wheelRemainder;

// The wheel's unit: one notch.
inline constexpr int kWheelNotch = 120;

// A burst of the wheel: the notches turned while the drawings that they
// start run. A notch that arrives while the burst's last drawing runs adds
// to the burst: that drawing stops after its row and the view of all the
// burst's notches, about the same point, starts in its place, as one entry
// of the history (ui/form1_mouse.cpp).
struct WheelBurst {
  std::uint64_t request = 0;  // the burst's last drawing; 0: no burst
  Extended kaisiR = 0, kaisiI = 0, range = 0;  // the view on screen before the burst
  int x = 0, y = 0;  // the cursor's pixel at the burst's first notch
  int notches = 0;   // the burst's notches so far (in > 0, out < 0)
  ViewHistory history;  // the history before the burst's first drawing
};
extern WheelBurst wheelBurst;

// Empties the history, the wheel's remainder and its burst and disables
// Back and Forward (window creation).
void ResetViewHistory();

// Records settei, the view of the drawing just started, and updates the
// enabled states of Back and Forward. Called by StartDrawing.
void RecordDrawnView();

// Enables Back and Forward when there is an entry to go to.
void UpdateViewHistoryItems();

// The message that refuses a pasted text: line `line`, reason `reason`.
std::string PasteRefusedMessage(int line, std::string_view reason);

// The window's view history and its views as text (ui/form1_views.cpp).
#pragma once

#include <string>
#include <string_view>

#include "engine/viewhistory.h"

// The views drawn in this run; emptied when the window is created.
extern ViewHistory viewHistory;

// Eighths of a degree of wheel turn over the picture not yet acted on (less
// than a notch); reset when a turn arrives during a drawing.
extern int wheelRemainder;

// The wheel's unit: one notch.
inline constexpr int kWheelNotch = 120;

// Empties the history and the wheel's remainder and disables Back and
// Forward (window creation).
void ResetViewHistory();

// Records settei, the view of the drawing just started, and updates the
// enabled states of Back and Forward. Called by StartDrawing.
void RecordDrawnView();

// Enables Back and Forward when there is an entry to go to.
void UpdateViewHistoryItems();

// The message that refuses a pasted text: line `line`, reason `reason`.
std::string PasteRefusedMessage(int line, std::string_view reason);

// The reason of the refusal of an exact view, which the window cannot draw.
inline constexpr const char* kExactViewReason =
    "arithmetic = exact の表示はこのウィンドウでは描けません";

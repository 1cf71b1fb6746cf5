// The settings panel's contents as plain values, and the conversions between
// it and a settings record. The window shows and reads its controls through
// these functions, and the headless renderer passes a loaded record through
// them, so that both draw the same picture from the same record.
#pragma once

#include <cstdint>
#include <string>

#include "engine/view/settings.h"

struct TPanelState {
  std::string kaisiRF, kaisiIF, rangeF, kasanRF, kasanIF;  // real-number fields
  std::string akaF, midoriF, aoF;                          // set colour
  std::string sh1RF, sh1GF, sh1BF;                         // outer colour
  std::string rnF, rcF, gnF, gcF, bnF, bcF;                // ramps
  std::int32_t comboBox1 = 0;  // kind of set: 0 Mandelbrot, 1 Julia, -1 none
  std::int32_t kyoukaiM = -1;  // boundary list: 0..5, -1 none
  std::int32_t comboBox2 = -1; // zoom list: 0..3, -1 none
  bool hantenC = false;
  std::string panel18;         // caption of the boundary label
};

inline constexpr int kKyoukaiItems = 6;
inline constexpr int kZoomItems = 4;

// "周辺色（n>" + the integer text of kyoukai * 32 + 31 (wrapping) + "）".
std::string BoundaryCaption(std::int32_t kyoukai);

// What the panel shows for `rec`: the number texts, the selections (an index
// outside a list's items leaves it without a selection, -1) and the caption.
TPanelState ShowSettingState(const TSettingRec& rec);

// Reads the panel into `kariSettei` group by group, in the panel's order: set
// colour, outer colour (each clamped to 0..255), ramps and real numbers, then
// the selections. Each value is stored as soon as it is accepted; the first
// text that does not convert ends the reading and gives false, leaving what
// was stored before it. True when every group was read.
bool ReadSettingState(const TPanelState& panel, TSettingRec& kariSettei);

// The message shown when the panel does not read back.
inline constexpr const char* kInputErrorMessage =
    "設定に誤りがあります。全てに有効な数値を指定してください。";

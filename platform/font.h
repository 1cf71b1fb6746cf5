// The window's font: "ＭＳ Ｐゴシック", 12 pixels high. Where that face is
// missing, IPA P Gothic (metric-compatible) takes its place.
#pragma once

#include <QFont>

inline constexpr const char* kWindowFontFamily = "ＭＳ Ｐゴシック";
inline constexpr const char* kWindowFontSubstitute = "IPAPGothic";
inline constexpr int kWindowFontPixels = 12;

// Registers the substitute (once) and gives the font.
QFont WindowFont();

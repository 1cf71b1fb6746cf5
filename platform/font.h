// The window's font: "ＭＳ Ｐゴシック", 12 pixels high. Where that face is
// missing, Ume P Gothic takes its place: it keeps that face's widths, among
// them its 6-pixel digits at 12 pixels, so that a 12-character number such
// as -1.028320313 shows whole in an 81-pixel field. IPA P Gothic, whose
// digits are wider, is the second choice.
#pragma once

#include <QFont>
#include <QStringList>

inline constexpr const char* kWindowFontFamily = "ＭＳ Ｐゴシック";
inline constexpr const char* kWindowFontSubstitute = "Ume P Gothic";
inline constexpr const char* kWindowFontSecondSubstitute = "IPAPGothic";
inline constexpr int kWindowFontPixels = 12;

// The faces that stand in for kWindowFontFamily, first choice first.
QStringList WindowFontSubstitutes();

// Registers the substitutes (once) and gives the font.
QFont WindowFont();

// The chart of a colouring: the escape count n on the horizontal axis, the
// red, green and blue components of CountColor(n) as three step lines above
// it, and the resulting colours as a strip below them; the count 600 (inside
// the set) in a column of its own at the right. Drawn for the help book.
#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>

#include "engine/rule/drawparam.h"

inline constexpr int kChartWidth = 720;
inline constexpr int kChartHeight = 400;
inline constexpr int kChartFirstCount = 2;   // the smallest count there is
inline constexpr int kChartLastCount = 81;   // the last count on the axis
inline constexpr int kChartCellWidth = 7;    // pixels per count
inline constexpr int kChartLeft = 56;        // left edge of count 2
inline constexpr int kChartInsideLeft = 640; // left edge of the 600 column
inline constexpr int kChartInsideWidth = 40;
inline constexpr int kChartGraphTop = 24;    // y of the value 255
inline constexpr int kChartStripTop = 300;
inline constexpr int kChartStripHeight = 40;
inline constexpr int kChartLineWidth = 3;    // the step lines, centred on ChartValueY
// Where lines would lie on one another (the same value in a cell), they take
// turns along the count axis in dashes of this many pixels, so that every
// line shows.
inline constexpr int kChartDash = 2;

// The colours of the three step lines.
inline constexpr std::uint32_t kChartRedLine = 0xD01010;    // 0xRRGGBB
inline constexpr std::uint32_t kChartGreenLine = 0x10A010;
inline constexpr std::uint32_t kChartBlueLine = 0x1010D0;

// The strip cell of count n (kChartFirstCount..kChartLastCount, or 600).
QRect ChartStripCell(int n);

// The y of a component value v (0..255) in the graph: 255 at the top.
int ChartValueY(int v);

// Draws the chart of the colouring `p` (axis labels in Japanese).
QImage DrawColourChart(const TDrawParam& p);

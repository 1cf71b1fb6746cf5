#include "tools/colourchart.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QString>
#include <algorithm>
#include <array>

#include "engine/rule/color.h"

namespace {

constexpr int kGraphBottom = kChartGraphTop + 255;

QColor FromPacked(std::uint32_t c) {
  // Packed colours hold red in the low byte.
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
}

QColor FromRgb(std::uint32_t rgb) {
  return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>(rgb & 0xFF));
}

// The counts on the chart, left to right, the 600 column last.
std::array<int, kChartLastCount - kChartFirstCount + 2> Counts() {
  std::array<int, kChartLastCount - kChartFirstCount + 2> counts{};
  for (int n = kChartFirstCount; n <= kChartLastCount; ++n) counts[n - kChartFirstCount] = n;
  counts.back() = 600;
  return counts;
}

int Component(std::uint32_t packed, int which) {
  return static_cast<int>((packed >> (8 * which)) & 0xFF);
}

QFont LabelFont(int pixels) {
  QFont font(QStringLiteral("IPAPGothic"));
  font.setPixelSize(pixels);
  return font;
}

}  // namespace

QRect ChartStripCell(int n) {
  if (n == 600) return {kChartInsideLeft, kChartStripTop, kChartInsideWidth, kChartStripHeight};
  return {kChartLeft + (n - kChartFirstCount) * kChartCellWidth, kChartStripTop, kChartCellWidth,
          kChartStripHeight};
}

int ChartValueY(int v) { return kGraphBottom - v; }

QImage DrawColourChart(const TDrawParam& p) {
  QImage image(kChartWidth, kChartHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const auto counts = Counts();
  const int graphRight = ChartStripCell(kChartLastCount).right() + 1;

  // Value grid and its labels.
  painter.setFont(LabelFont(12));
  for (const int v : {0, 64, 128, 192, 255}) {
    const int y = ChartValueY(v);
    painter.setPen(QColor(0xDD, 0xDD, 0xDD));
    painter.drawLine(kChartLeft, y, graphRight - 1, y);
    painter.drawLine(kChartInsideLeft, y, kChartInsideLeft + kChartInsideWidth - 1, y);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, y - 8, kChartLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(v));
  }
  painter.setPen(Qt::black);
  painter.drawLine(kChartLeft - 1, kChartGraphTop, kChartLeft - 1, kGraphBottom + 2);

  // The boundary: the last count coloured by the ramps.
  if (p.boundary >= kChartFirstCount && p.boundary < kChartLastCount) {
    const int x = ChartStripCell(p.boundary + 1).left();
    QPen dashed(QColor(0x60, 0x60, 0x60));
    dashed.setStyle(Qt::DashLine);
    painter.setPen(dashed);
    painter.drawLine(x, kChartGraphTop - 4, x, kChartStripTop - 2);
    painter.drawLine(x, kChartStripTop + kChartStripHeight + 1, x, kChartStripTop + kChartStripHeight + 20);
    painter.setPen(Qt::black);
    painter.drawText(QRect(x + 4, kChartGraphTop - 22, 200, 16), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("境界 n≦%1").arg(p.boundary));
  }

  // The three components as step lines. Lines of the same value in a cell
  // share it: each takes its turn in dashes of kChartDash pixels.
  const std::uint32_t lines[3] = {kChartRedLine, kChartGreenLine, kChartBlueLine};
  const int half = kChartLineWidth / 2;
  for (int which = 2; which >= 0; --which) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(FromRgb(lines[which]));
    int previousY = -1;
    int previousRight = -1;
    for (const int n : counts) {
      const QRect cell = ChartStripCell(n);
      const std::uint32_t colour = CountColor(n, p);
      const int v = Component(colour, which);
      const int y = ChartValueY(v);
      // The lines of this cell that meet this one, in component order, and
      // this one's place among them.
      int sharing = 0;
      int place = 0;
      for (int other = 0; other < 3; ++other) {
        if (Component(colour, other) != v) continue;
        if (other == which) place = sharing;
        ++sharing;
      }
      if (sharing == 1) {
        painter.drawRect(cell.left(), y - half, cell.width(), kChartLineWidth);
      } else {
        for (int x = cell.left(); x <= cell.right(); ++x)
          if ((x / kChartDash) % sharing == place)
            painter.drawRect(x, y - half, 1, kChartLineWidth);
      }
      if (previousY >= 0 && previousRight == cell.left()) {
        // A riser on the first column of the cell joins the steps.
        const int top = std::min(previousY, y) - half;
        const int bottom = std::max(previousY, y) + half;
        painter.drawRect(cell.left(), top, 1, bottom - top + 1);
      }
      previousY = y;
      previousRight = cell.right() + 1;
    }
  }
  painter.setBrush(Qt::NoBrush);

  // The strip of resulting colours.
  for (const int n : counts) painter.fillRect(ChartStripCell(n), FromPacked(CountColor(n, p)));
  painter.setPen(Qt::black);
  painter.drawRect(kChartLeft - 1, kChartStripTop - 1, graphRight - kChartLeft + 1,
                   kChartStripHeight + 1);
  painter.drawRect(kChartInsideLeft - 1, kChartStripTop - 1, kChartInsideWidth + 1,
                   kChartStripHeight + 1);

  // The count axis.
  const int tickTop = kChartStripTop + kChartStripHeight + 2;
  for (const int n : {2, 10, 20, 30, 40, 50, 60, 70, 80}) {
    const int x = ChartStripCell(n).center().x();
    painter.drawLine(x, tickTop, x, tickTop + 4);
    painter.drawText(QRect(x - 20, tickTop + 5, 40, 16), Qt::AlignCenter, QString::number(n));
  }
  const int x600 = ChartStripCell(600).center().x();
  painter.drawLine(x600, tickTop, x600, tickTop + 4);
  painter.drawText(QRect(x600 - 30, tickTop + 5, 60, 16), Qt::AlignCenter, QStringLiteral("600"));
  painter.drawText(QRect(kChartInsideLeft - 30, tickTop + 22, 100, 16), Qt::AlignCenter,
                   QStringLiteral("集合内"));
  painter.drawText(QRect(kChartLeft, tickTop + 22, graphRight - kChartLeft, 16), Qt::AlignCenter,
                   QStringLiteral("発散までの回数 n"));
  painter.drawText(QRect(graphRight + 4, tickTop + 5, kChartInsideLeft - graphRight - 8, 16),
                   Qt::AlignCenter, QStringLiteral("…"));

  // Legend.
  painter.setFont(LabelFont(13));
  const char* names[3] = {"赤", "緑", "青"};
  int lx = kChartLeft;
  painter.drawText(QRect(lx, 2, 120, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("成分（0〜255）"));
  lx += 110;
  for (int which = 0; which < 3; ++which) {
    painter.fillRect(lx, 9, 18, kChartLineWidth, FromRgb(lines[which]));
    painter.drawText(QRect(lx + 22, 2, 30, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf8(names[which]));
    lx += 56;
  }
  painter.drawText(QRect(0, kChartStripTop, kChartLeft - 6, kChartStripHeight),
                   Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("色"));
  painter.end();
  return image;
}

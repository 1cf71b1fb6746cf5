// sorapika-icon: draws the program's icon with its own engine. The picture
// is the default view in the default colours (the one the window shows
// after its first start), computed with EscapeCount and CountColor on a
// finer grid than the window's and smoothly scaled down to each icon size.
//
//   sorapika-icon FOLDER   writes FOLDER/<n>x<n>/apps/sorapika.png
#include <QImage>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/rule/color.h"
#include "engine/rule/drawparam.h"
#include "engine/rule/escape.h"
#include "engine/number/extended.h"
#include "engine/view/settings.h"

namespace {

constexpr int kSizes[] = {32, 48, 64, 128, 256};
constexpr int kGrid = 512;  // pixels across the drawn square: 2x the largest icon

// The default view on a grid of kGrid x kGrid points: the same corner and
// width, the step range / kGrid instead of the window's range / 400.
QImage DrawDefaultView() {
  TSettingRec rec;
  DefaultSetting(rec);
  const TDrawParam p = DeriveDrawParam(rec);
  const Extended pitch = p.range / kGrid;
  QImage image(kGrid, kGrid, QImage::Format_RGB32);
  for (int r = 0; r < kGrid; ++r) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(kGrid - 1 - r));  // row 0 is the bottom
    for (int x = 0; x < kGrid; ++x) {
      const std::uint32_t c = CountColor(EscapeCount(x, r, pitch, p), p);
      line[x] = qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                     static_cast<int>((c >> 16) & 0xFF));
    }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sorapika-icon FOLDER\n");
    return 2;
  }
  SetExtendedPrecisionMode();
  const QImage picture = DrawDefaultView();
  const std::filesystem::path root = argv[1];
  for (const int n : kSizes) {
    const std::string size = std::to_string(n) + "x" + std::to_string(n);
    const std::filesystem::path folder = root / size / "apps";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path file = folder / "sorapika.png";
    const QImage icon = picture.scaled(n, n, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (ec || !icon.save(QString::fromStdString(file.string()), "PNG")) {
      std::fprintf(stderr, "sorapika-icon: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}

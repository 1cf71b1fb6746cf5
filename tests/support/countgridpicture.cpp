#include "tests/support/countgridpicture.h"

#include "engine/rule/color.h"
#include "engine/rule/escape.h"
#include "platform/picturefile.h"

QImage PictureFromCountGrid(const TDrawParam& p) {
  QImage image(kPictureSize, kPictureSize, QImage::Format_RGB32);
  for (int y = 0; y < kPictureSize; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kPictureSize; ++x) {
      const std::int32_t n = CountAt(x, kPictureSize - 1 - y);
      line[x] = n == kNotComputed ? qRgb(0, 0, 0) : PackedToRgb(CountColor(n, p));
    }
  }
  return image;
}

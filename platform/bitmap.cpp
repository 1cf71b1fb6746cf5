#include "platform/bitmap.h"

#include "platform/picturefile.h"

void TBitmap::SetWidth(int width) {
  width_ = width;
  Resize();
}

void TBitmap::SetHeight(int height) {
  height_ = height;
  Resize();
}

void TBitmap::Resize() {
  if (width_ <= 0 || height_ <= 0) {
    image_ = QImage();
    return;
  }
  image_ = QImage(width_, height_, QImage::Format_RGB32);
  image_.fill(Qt::black);
}

void TBitmap::SetPixel(int x, int y, std::uint32_t packed) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  reinterpret_cast<QRgb*>(image_.scanLine(y))[x] = PackedToRgb(packed);
}

void TBitmap::SetPixels(int y, const std::uint32_t* packed, int count) {
  if (y < 0 || y >= height_) return;
  const int n = count < width_ ? count : width_;
  auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
  for (int x = 0; x < n; ++x) line[x] = PackedToRgb(packed[x]);
}

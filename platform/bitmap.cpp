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

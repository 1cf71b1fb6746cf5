// An off-screen bitmap with a pixel setter that takes a packed colour
// (red + green * 256 + blue * 65536).
#pragma once

#include <QImage>
#include <cstdint>

class TBitmap {
 public:
  TBitmap() = default;
  // A new width or height gives a new image in the screen's format (32-bit
  // RGB), black.
  void SetWidth(int width);
  void SetHeight(int height);
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Pixel (x, y) := `packed`; a point outside the bitmap is ignored.
  void SetPixel(int x, int y, std::uint32_t packed);
  // Pixels (0, y) .. (count - 1, y) := packed[0 .. count - 1], as SetPixel
  // would set them one by one (pixels outside the bitmap are ignored), with
  // one access to the line.
  void SetPixels(int y, const std::uint32_t* packed, int count);

  const QImage& Image() const { return image_; }

 private:
  void Resize();

  int width_ = 0;
  int height_ = 0;
  QImage image_;
};

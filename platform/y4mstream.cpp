#include "platform/y4mstream.h"

#include <algorithm>

Yuv RgbToYuv(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::int32_t R = r, G = g, B = b;
  // Pure blue's Cb and pure red's Cr come to 255.5 and round to 256: the
  // byte holds 255.
  const auto chroma = [](std::int32_t v) { return static_cast<std::uint8_t>(std::min(v >> 16, 255)); };
  return {static_cast<std::uint8_t>((19595 * R + 38470 * G + 7471 * B + 32768) >> 16),
          chroma(-11059 * R - 21709 * G + 32768 * B + 8421376), chroma(32768 * R - 27439 * G - 5329 * B + 8421376)};
}

Y4mStream::Y4mStream(int width, int height, long fpsNum, long fpsDen)
    : width_(width), height_(height), planes_(3 * Pixels()) {
  header_ = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" + std::to_string(fpsNum) +
            ":" + std::to_string(fpsDen) + " Ip A1:1 C444 XCOLORRANGE=FULL\n";
}

void Y4mStream::Row(int y, const std::uint8_t* rgb) {
  const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
  for (int x = 0; x < width_; ++x) {
    const Yuv v = RgbToYuv(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
    planes_[at + x] = v.y;
    planes_[Pixels() + at + x] = v.cb;
    planes_[2 * Pixels() + at + x] = v.cr;
  }
}

bool Y4mStream::Flush(const std::function<bool(const void*, std::size_t)>& write) {
  if (!headerWritten_) {
    if (!write(header_.data(), header_.size())) return false;
    headerWritten_ = true;
  }
  static constexpr char kFrame[] = "FRAME\n";
  return write(kFrame, sizeof kFrame - 1) && write(planes_.data(), planes_.size());
}

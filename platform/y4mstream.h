// A YUV4MPEG2 stream of RGB pictures: every picture one frame of
// three full planes (C444), converted with full-range BT.601. The bytes go
// to a write function, so that the stream takes a file, a pipe or standard
// output alike. No Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Full-range BT.601 in 16-bit fixed point, each rounded down from the exact
// sum (the offsets hold the halves):
//   Y  = (19595 R + 38470 G +  7471 B +   32768) >> 16
//   Cb = (-11059 R - 21709 G + 32768 B + 8421376) >> 16
//   Cr = (32768 R - 27439 G -  5329 B + 8421376) >> 16
// Cb and Cr at most 255 (pure blue's Cb and pure red's Cr would be 256).
struct Yuv {
  std::uint8_t y, cb, cr;
};
Yuv RgbToYuv(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The frames of a stream of width x height pictures at fpsNum / fpsDen
// frames a second. The planes of one frame are held (3 x width x height
// bytes, made by the constructor, which throws std::bad_alloc without the
// memory).
class Y4mStream {
 public:
  Y4mStream(int width, int height, long fpsNum, long fpsDen);

  // The picture's row y counted from the top: width pixels of red, green,
  // blue bytes.
  void Row(int y, const std::uint8_t* rgb);
  // Writes the frame: the stream's header before the first frame
  // ("YUV4MPEG2 W.. H.. F..:.. Ip A1:1 C444 XCOLORRANGE=FULL"), then
  // "FRAME" and the Y, Cb and Cr planes. False as soon as `write` fails.
  bool Flush(const std::function<bool(const void*, std::size_t)>& write);

 private:
  std::size_t Pixels() const { return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_); }

  int width_, height_;
  std::string header_;
  bool headerWritten_ = false;
  std::vector<std::uint8_t> planes_;
};

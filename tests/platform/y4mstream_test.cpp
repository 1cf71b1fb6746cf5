// The YUV4MPEG2 stream: its header once, each frame's three planes in row
// order from the top, and a write that fails.
#include "platform/y4mstream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects what the stream writes; fails the write numbered `failAt`.
struct Collect {
  std::string bytes;
  int writes = 0;
  int failAt = -1;
  std::function<bool(const void*, std::size_t)> Fn() {
    return [this](const void* data, std::size_t n) {
      if (writes++ == failAt) return false;
      bytes.append(static_cast<const char*>(data), n);
      return true;
    };
  }
};

}  // namespace

// Greys (Cb = Cr = 128) and colours whose values are those of full-range
// BT.601 worked out in real numbers, rounded to the nearest: (0, 255, 0) is
// Y 149.685, Cb 43.53, Cr 21.23.
TEST(Y4mStream, ConvertsEachPixelIntoItsPlanes) {
  struct Pixel {
    std::uint8_t r, g, b, y, cb, cr;
  };
  const std::vector<Pixel> pixels{
      {0, 0, 0, 0, 128, 128},       {255, 255, 255, 255, 128, 128}, {128, 128, 128, 128, 128, 128},
      {0, 255, 0, 150, 44, 21},     {10, 200, 30, 124, 75, 47},     {200, 10, 30, 69, 106, 221},
      // Cr 255.5 for pure red and Cb 255.5 for pure blue: the largest byte,
      // not 256 wrapped to 0.
      {255, 0, 0, 76, 85, 255},     {0, 0, 255, 29, 255, 107},      {255, 0, 1, 76, 85, 255},
  };
  for (const Pixel& p : pixels) {
    const Yuv v = RgbToYuv(p.r, p.g, p.b);
    EXPECT_EQ(+v.y, +p.y) << +p.r << " " << +p.g << " " << +p.b;
    EXPECT_EQ(+v.cb, +p.cb) << +p.r << " " << +p.g << " " << +p.b;
    EXPECT_EQ(+v.cr, +p.cr) << +p.r << " " << +p.g << " " << +p.b;
  }
}

// Two frames of a 2 x 2 stream: the header before the first only; rows
// given out of order land at their places.
TEST(Y4mStream, WritesTheHeaderOnceAndThePlanesByRow) {
  Y4mStream stream(2, 2, 25, 2);
  Collect out;
  const std::uint8_t top[6] = {0, 0, 0, 255, 255, 255}, bottom[6] = {128, 128, 128, 0, 255, 0};
  stream.Row(1, bottom);
  stream.Row(0, top);
  ASSERT_TRUE(stream.Flush(out.Fn()));
  ASSERT_TRUE(stream.Flush(out.Fn()));
  const std::string header = "YUV4MPEG2 W2 H2 F25:2 Ip A1:1 C444 XCOLORRANGE=FULL\n";
  const std::string frame = std::string("FRAME\n") + std::string{0, '\xff', '\x80', '\x96'} +
                            std::string{'\x80', '\x80', '\x80', '\x2c'} + std::string{'\x80', '\x80', '\x80', '\x15'};
  EXPECT_EQ(out.bytes, header + frame + frame);
}

// A failed write fails the flush; a header that was not written goes
// before the next frame.
TEST(Y4mStream, AFailedWriteFailsTheFlush) {
  for (const int failAt : {0, 1, 2}) {
    SCOPED_TRACE(failAt);
    Y4mStream stream(2, 2, 30, 1);
    Collect out;
    out.failAt = failAt;
    EXPECT_FALSE(stream.Flush(out.Fn()));
    out.bytes.clear();
    EXPECT_TRUE(stream.Flush(out.Fn()));
    const std::string header = "YUV4MPEG2 W2 H2 F30:1 Ip A1:1 C444 XCOLORRANGE=FULL\n";
    EXPECT_EQ(out.bytes.rfind(header, 0) == 0, failAt == 0) << out.bytes.substr(0, 10);
  }
}

// Any view and any few pixels: the fast software kernel must give
// EscapeCount's counts (the x87's in the default build). Byte 0: bit 0 the
// Mandelbrot set, bits 1-2 the number of pixels less one (1..4, along the
// row); bytes 1-2 and 3-4 the first pixel's x and r (little-endian, taken
// modulo 400); then ten bytes each of kaisiR, kaisiI, the pitch, kasanR and
// kasanI.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/rule/escape.h"
#include "engine/rule/softkernel.h"
#include "fuzz/reference.h"

namespace {

constexpr std::size_t kInputSize = 55;

Extended ReadExt(const std::uint8_t* p) {
  Ext10 b;
  std::memcpy(b.data(), p, b.size());
  return ExtFromBytes(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kInputSize) return 0;
  const bool mandel = (data[0] & 1) != 0;
  const int count = ((data[0] >> 1) & 3) + 1;
  const int x0 = (data[1] | (data[2] << 8)) % kPictureSize;
  const int r = (data[3] | (data[4] << 8)) % kPictureSize;
  TDrawParam p;
  p.kaisiR = ReadExt(data + 5);
  p.kaisiI = ReadExt(data + 15);
  const Extended pitch = ReadExt(data + 25);
  p.kasanR = ReadExt(data + 35);
  p.kasanI = ReadExt(data + 45);
  p.mandel = mandel;

  std::int32_t got[4];
  SoftEscapeRow(r, x0, count, SoftViewOf(p, pitch), got);
  SetExtendedPrecisionMode();
  for (int i = 0; i < count; ++i) {
    const std::int32_t want = EscapeCount(x0 + i, r, pitch, p);
    if (got[i] != want) {
      char buf[120];
      std::snprintf(buf, sizeof buf, "pixel (%d, %d): kernel %d, EscapeCount %d", x0 + i, r,
                    static_cast<int>(got[i]), static_cast<int>(want));
      ref::Fail(buf, data, size);
    }
  }
  return 0;
}

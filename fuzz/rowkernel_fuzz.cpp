// A view and a run of pixels from the input: the row kernel's counts must
// be EscapeCount's, pixel for pixel, on both ways of loading cr.
//
// Input: five ten-byte values (kaisiR, kaisiI, range, kasanR, kasanI), taken
// as they stand; a mode byte (bit 0: Mandelbrot; bit 1: each value's
// exponent folded into 2^-64..2^3, so that most views show real orbits
// rather than overflow); the row (2 bytes), the first column (3 bytes, below
// 2^19) and the run's length (1 byte, 1..64).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/rule/escape.h"
#include "engine/number/extended.h"
#include "engine/rule/rowkernel.h"
#include "fuzz/reference.h"
#include "tests/support/wholecr.h"

namespace {

Extended ValueAt(const std::uint8_t* b, bool tame) {
  Ext10 e;
  std::memcpy(e.data(), b, e.size());
  if (tame) {
    const int sign = e[9] & 0x80;
    const int exponent = 0x3FFF - 64 + (e[8] % 68);
    e[7] |= 0x80;  // a normal number
    e[8] = static_cast<std::uint8_t>(exponent & 0xFF);
    e[9] = static_cast<std::uint8_t>(sign | (exponent >> 8));
  }
  return ExtFromBytes(e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 57) return 0;
  SetExtendedPrecisionMode();
  const bool tame = (data[50] & 2) != 0;
  TDrawParam p;
  p.kaisiR = ValueAt(data, tame);
  p.kaisiI = ValueAt(data + 10, tame);
  p.range = ValueAt(data + 20, tame);
  p.kasanR = ValueAt(data + 30, tame);
  p.kasanI = ValueAt(data + 40, tame);
  p.mandel = (data[50] & 1) != 0;
  const int r = data[51] | (data[52] << 8);
  const int x0 = (data[53] | (data[54] << 8) | (data[55] << 16)) & 0x7FFFF;
  const int n = 1 + data[56] % 64;
  const Extended pitch = PitchOf(p.range);

  std::int32_t row[65], whole[65];
  row[n] = whole[n] = -7;
  EscapeRow(r, x0, n, pitch, p, row);
  EscapeRowWholeCr(r, x0, n, pitch, p, whole);
  if (row[n] != -7 || whole[n] != -7) ref::Fail("written beyond the run", data, size);
  for (int i = 0; i < n; ++i) {
    const std::int32_t want = EscapeCount(x0 + i, r, pitch, p);
    if (row[i] != want || whole[i] != want) {
      ref::Fail("pixel (" + std::to_string(x0 + i) + ", " + std::to_string(r) + "): EscapeCount " +
                    std::to_string(want) + ", EscapeRow " + std::to_string(row[i]) +
                    ", EscapeRowWholeCr " + std::to_string(whole[i]),
                data, size);
    }
  }
  return 0;
}

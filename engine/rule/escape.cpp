#include "engine/rule/escape.h"

std::atomic<std::int32_t> countGrid[kPictureSize * kPictureSize];

Extended PitchOf(Extended range) {
  // The extended value nearest to 0.0025: 0A D7 A3 70 3D 0A D7 A3 F6 3F.
  static const Extended kStep = ExtBits(0x3FF6, 0xA3D70A3D70A3D70AULL);
  return range * kStep;
}

Extended PitchOf(Extended range, int size) {
  // The division rounds once to the extended value nearest to 1 / size.
  const Extended step = Extended(1) / Extended(size);
  return range * step;
}

std::int32_t EscapeCount(int x, int r, Extended pitch, const TDrawParam& p) {
  return EscapeRule(x, r, pitch, p, [](std::int32_t, Extended, Extended, Extended, Extended) {});
}

void ClearCountGrid() {
  for (auto& cell : countGrid) cell.store(kNotComputed, std::memory_order_relaxed);
}

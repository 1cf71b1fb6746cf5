#include "engine/number/extended.h"

#include <cstring>
#if !defined(SORAPIKA_SOFT_EXTENDED)
#include <fpu_control.h>
#endif

void SetExtendedPrecisionMode() {
#if !defined(SORAPIKA_SOFT_EXTENDED)
  fpu_control_t cw;
  _FPU_GETCW(cw);
  cw = static_cast<fpu_control_t>((cw & ~(_FPU_EXTENDED | _FPU_RC_ZERO)) | _FPU_EXTENDED |
                                  _FPU_RC_NEAREST);
  _FPU_SETCW(cw);
#endif
}

#if defined(SORAPIKA_SOFT_EXTENDED)

Extended ExtBits(std::uint16_t signExp, std::uint64_t sig) {
  return SoftExt::FromBits(signExp, sig);
}
std::uint16_t ExtSignExp(Extended v) { return v.SignExp(); }
std::uint64_t ExtSignificand(Extended v) { return v.Significand(); }

#else

Extended ExtBits(std::uint16_t signExp, std::uint64_t sig) {
  long double v = 0.0L;  // also clears the six padding bytes
  std::memcpy(&v, &sig, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &signExp, 2);
  return v;
}
std::uint16_t ExtSignExp(Extended v) {
  std::uint16_t se;
  std::memcpy(&se, reinterpret_cast<const unsigned char*>(&v) + 8, 2);
  return se;
}
std::uint64_t ExtSignificand(Extended v) {
  std::uint64_t sig;
  std::memcpy(&sig, &v, 8);
  return sig;
}

#endif

Ext10 ExtToBytes(Extended v) {
  Ext10 b{};
  const std::uint64_t sig = ExtSignificand(v);
  const std::uint16_t se = ExtSignExp(v);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(sig >> (8 * i));
  b[8] = static_cast<std::uint8_t>(se);
  b[9] = static_cast<std::uint8_t>(se >> 8);
  return b;
}

Extended ExtFromBytes(const Ext10& b) {
  std::uint64_t sig = 0;
  for (int i = 0; i < 8; ++i) sig |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  const auto se = static_cast<std::uint16_t>(b[8] | (b[9] << 8));
  return ExtBits(se, sig);
}

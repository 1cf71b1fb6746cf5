#include "engine/extended.h"

#include <cstring>
#include <fpu_control.h>


void SetExtendedPrecisionMode() {
  fpu_control_t cw;
  _FPU_GETCW(cw);
  cw = static_cast<fpu_control_t>((cw & ~(_FPU_EXTENDED | _FPU_RC_ZERO)) | _FPU_EXTENDED |
                                  _FPU_RC_NEAREST);
  _FPU_SETCW(cw);
}

Ext10 ExtToBytes(long double v) {
  Ext10 b{};
  std::memcpy(b.data(), &v, b.size());
  return b;
}

long double ExtFromBytes(const Ext10& b) {
  long double v = 0.0L;  // also clears the six padding bytes
  std::memcpy(&v, b.data(), b.size());
  return v;
}


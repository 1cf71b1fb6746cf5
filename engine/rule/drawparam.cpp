#include "engine/rule/drawparam.h"

TDrawParam drawParam;

std::uint32_t PackColor(std::int32_t red, std::int32_t green, std::int32_t blue, bool invert) {
  // Unsigned arithmetic gives the wrap-around of 32-bit sums and products.
  auto r = static_cast<std::uint32_t>(red);
  auto g = static_cast<std::uint32_t>(green);
  auto b = static_cast<std::uint32_t>(blue);
  if (invert) {
    r = 255u - r;
    g = 255u - g;
    b = 255u - b;
  }
  return r + g * 256u + b * 65536u;
}

TDrawParam DeriveDrawParam(const TSettingRec& rec) {
  TDrawParam p;
  p.kaisiR = rec.kaisiR;
  p.kaisiI = rec.kaisiI;
  p.range = rec.range;
  p.kasanR = rec.kasanR;
  p.kasanI = rec.kasanI;
  const bool invert = rec.hanten != 0;
  p.setColor = PackColor(rec.aka, rec.midori, rec.ao, invert);
  p.outerColor = PackColor(rec.sh1R, rec.sh1G, rec.sh1B, invert);
  p.mandel = rec.mandel != 0;
  p.hanten = invert;
  p.boundary = static_cast<std::int32_t>((static_cast<std::uint32_t>(rec.kyoukai) + 1u) * 32u - 1u);
  p.rn = rec.rn;
  p.rc = rec.rc;
  p.gn = rec.gn;
  p.gc = rec.gc;
  p.bn = rec.bn;
  p.bc = rec.bc;
  return p;
}

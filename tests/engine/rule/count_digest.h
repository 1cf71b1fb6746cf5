// Digests of whole count grids for a few views, so that counts computed on
// one machine (the x87 build) can be stored small and compared with those
// of another build or processor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/rule/escape.h"
#include "engine/view/settings.h"
#include "tests/support/ext_literal.h"

namespace digest {

struct View {
  const char* name;
  const char* kaisiR;
  const char* kaisiI;
  const char* range;
  bool mandel;
  const char* kasanR = "-0.725";
  const char* kasanI = "0.21";
};

// The views: everyday ones, a deep one beyond doubles, a mirrored one, and
// ones whose arithmetic runs into subnormals and overflow.
inline const std::vector<View>& Views() {
  static const std::vector<View> v = {
      {"DefaultMandelbrot", "-2", "-1.25", "2.5", true},
      {"DefaultJulia", "-2", "-1.25", "2.5", false},
      {"DeepAtMinusTwo", "-2.0000000000000001", "-0.0000000000000001", "2e-16", true},
      {"Mirrored", "0.5", "1.25", "-2.5", true},
      {"Boundary", "-0.7765", "0.1155", "0.0125", true},
      {"JuliaSubnormal", "-1e-4935", "-1e-4935", "2e-4935", false, "1e-4940", "-3e-4942"},
      {"Overflowing", "-1e2465", "-1e2465", "2e2465", true},
  };
  return v;
}

inline TDrawParam ParamOf(const View& v) {
  TSettingRec rec;
  DefaultSetting(rec);
  rec.kaisiR = extlit::Parse(v.kaisiR);
  rec.kaisiI = extlit::Parse(v.kaisiI);
  rec.range = extlit::Parse(v.range);
  rec.kasanR = extlit::Parse(v.kasanR);
  rec.kasanI = extlit::Parse(v.kasanI);
  rec.mandel = v.mandel ? 1 : 0;
  return DeriveDrawParam(rec);
}

// FNV-1a (64 bits) over the 160,000 counts count(x, r) in cell order [x][r],
// each as four little-endian bytes, in hexadecimal.
template <typename CountOf>
std::string DigestOf(CountOf count) {
  std::uint64_t h = 0xCBF29CE484222325ULL;
  for (int x = 0; x < kPictureSize; ++x) {
    for (int r = 0; r < kPictureSize; ++r) {
      const auto c = static_cast<std::uint32_t>(count(x, r));
      for (int i = 0; i < 4; ++i) {
        h ^= (c >> (8 * i)) & 0xFF;
        h *= 0x100000001B3ULL;
      }
    }
  }
  static const char* const hex = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) s[static_cast<std::size_t>(i)] = hex[h & 15];
  return s;
}

// The digest of the grid of EscapeCount for `p`.
inline std::string GridDigest(const TDrawParam& p) {
  SetExtendedPrecisionMode();
  const Extended pitch = PitchOf(p.range);
  return DigestOf([&](int x, int r) { return EscapeCount(x, r, pitch, p); });
}

}  // namespace digest

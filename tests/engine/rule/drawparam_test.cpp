// Draw parameters and the colour rule.
#include <gtest/gtest.h>

#include "engine/rule/color.h"
#include "engine/rule/drawparam.h"
#include "tests/support/ext_literal.h"

namespace {

TSettingRec Defaults() {
  TSettingRec rec;
  DefaultSetting(rec);
  return rec;
}

TEST(DrawParam, FromTheDefaults) {
  const TDrawParam p = DeriveDrawParam(Defaults());
  EXPECT_EQ(p.setColor, 10551295u);
  EXPECT_EQ(p.outerColor, 41215u);
  EXPECT_EQ(p.boundary, 63);
  EXPECT_TRUE(p.mandel);
  EXPECT_FALSE(p.hanten);
  EXPECT_EQ(std::vector<std::int32_t>({p.rn, p.rc, p.gn, p.gc, p.bn, p.bc}),
            std::vector<std::int32_t>({4, 64, 2, 32, 0, 0}));
  EXPECT_EQ(ExtToBytes(p.kasanI), ExtToBytes(0.21_x));
}

TEST(DrawParam, InvertedFixedColoursAndUnchangedRamps) {
  TSettingRec rec = Defaults();
  for (const std::uint8_t hanten : {1, 2}) {
    rec.hanten = hanten;
    const TDrawParam p = DeriveDrawParam(rec);
    EXPECT_EQ(p.setColor, 6225920u);
    EXPECT_EQ(p.outerColor, 16736000u);
    EXPECT_TRUE(p.hanten);
    EXPECT_EQ(p.rn, 4);
    EXPECT_EQ(p.rc, 64);
  }
}

TEST(DrawParam, BoundaryOfEachSelector) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 31}, {1, 63}, {5, 191}, {-1, -1}, {7, 255},
  };
  TSettingRec rec = Defaults();
  for (const auto& [kyoukai, boundary] : cases) {
    rec.kyoukai = kyoukai;
    EXPECT_EQ(DeriveDrawParam(rec).boundary, boundary) << kyoukai;
  }
  rec.kyoukai = 0x7FFFFFFF;  // (k + 1) * 32 - 1 wraps to -1
  EXPECT_EQ(DeriveDrawParam(rec).boundary, -1);
}

TEST(DrawParam, ZoomSelectorHasNoEffect) {
  TSettingRec a = Defaults(), b = Defaults();
  b.kakudai = -1;
  const TDrawParam pa = DeriveDrawParam(a), pb = DeriveDrawParam(b);
  EXPECT_EQ(pa.setColor, pb.setColor);
  EXPECT_EQ(pa.boundary, pb.boundary);
  EXPECT_EQ(ExtToBytes(pa.range), ExtToBytes(pb.range));
}

TEST(PackColor, PlainInvertedAndWrapping) {
  EXPECT_EQ(PackColor(255, 255, 160, false), 10551295u);
  EXPECT_EQ(PackColor(255, 255, 160, true), 16777215u - 10551295u);
  EXPECT_EQ(PackColor(0, 0, 0, true), 16777215u);
  EXPECT_EQ(PackColor(256, 0, 0, false), 256u);  // not clamped
  EXPECT_EQ(PackColor(0, 0, 0x7FFFFFFF, false), 0x7FFFFFFFu * 65536u);  // wraps
}

TEST(CountColor, DefaultSettings) {
  const TDrawParam p = DeriveDrawParam(Defaults());
  const std::pair<std::int32_t, std::uint32_t> cases[] = {
      {2, 9288},   {47, 32508}, {48, 33023},     {63, 40703},
      {64, 41215}, {599, 41215}, {600, 10551295},
  };
  for (const auto& [n, colour] : cases) EXPECT_EQ(CountColor(n, p), colour) << n;
}

TEST(CountColor, InvertedAfterClamping) {
  TSettingRec rec = Defaults();
  rec.hanten = 1;
  const TDrawParam p = DeriveDrawParam(rec);
  EXPECT_EQ(CountColor(2, p), 16767927u);  // 183, 219, 255
  EXPECT_EQ(CountColor(63, p), 16736512u);
  EXPECT_EQ(CountColor(600, p), 6225920u);
}

TEST(CountColor, BoundaryEdges) {
  TSettingRec rec = Defaults();
  rec.kyoukai = -1;
  TDrawParam p = DeriveDrawParam(rec);
  EXPECT_EQ(CountColor(2, p), p.outerColor);
  EXPECT_EQ(CountColor(599, p), p.outerColor);
  EXPECT_EQ(CountColor(600, p), p.setColor);
  rec.kyoukai = 0;
  p = DeriveDrawParam(rec);
  EXPECT_NE(CountColor(31, p), p.outerColor);
  EXPECT_EQ(CountColor(32, p), p.outerColor);
}

TEST(CountColor, RampsClampAndWrap) {
  TDrawParam p = DeriveDrawParam(Defaults());
  p.gn = p.gc = p.bn = p.bc = 0;
  p.rn = -4;
  p.rc = 10;
  EXPECT_EQ(CountColor(5, p), 0u);  // -10 clamped to 0
  p.rn = 1073741824;
  p.rc = 0;
  EXPECT_EQ(CountColor(2, p), 0u);  // the product wraps to -2147483648
  p.rn = 1;
  p.rc = 0x7FFFFFFF;
  EXPECT_EQ(CountColor(2, p), 0u);  // the sum wraps negative
  p.rc = 200;
  EXPECT_EQ(CountColor(40, p), 240u);
}

}  // namespace

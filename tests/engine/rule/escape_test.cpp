// Escape counts: the pixel mapping, the count rule and the extended format.
#include "engine/rule/escape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include "tests/support/ext_literal.h"

namespace {

TDrawParam DefaultParam(bool mandel) {
  TSettingRec rec;
  DefaultSetting(rec);
  rec.mandel = mandel ? 1 : 0;
  return DeriveDrawParam(rec);
}

class Escape : public ::testing::Test {
 protected:
  void SetUp() override { SetExtendedPrecisionMode(); }
};

TEST_F(Escape, PitchIsOneRoundedProduct) {
  const Ext10 want = {0x0A, 0xD7, 0xA3, 0x70, 0x3D, 0x0A, 0xD7, 0xA3, 0xF6, 0x3F};
  EXPECT_EQ(ExtToBytes(PitchOf(1.0_x)), want);
  // 2.5 * 0.0025 lies one unit in the last place below 2.5 / 400.
  const Extended p = PitchOf(2.5_x);
  EXPECT_EQ(ExtNextAway(p), 2.5_x / 400.0_x);
}

TEST_F(Escape, DefaultViewSamples) {
  struct Case {
    bool mandel;
    int x, r;
    std::int32_t count;
  };
  const Case cases[] = {
      {true, 0, 0, 2},      {true, 0, 200, 19},  {true, 320, 200, 600}, {true, 399, 399, 3},
      {true, 399, 0, 3},    {false, 200, 200, 50}, {false, 0, 0, 2},    {false, 320, 200, 600},
  };
  const Extended pitch = PitchOf(2.5_x);
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeCount(c.x, c.r, pitch, DefaultParam(c.mandel)), c.count)
        << (c.mandel ? "Mandelbrot" : "Julia") << " (" << c.x << ", " << c.r << ")";
  }
}

TEST_F(Escape, PitchAsDivisionWouldPutRow200OnTheAxis) {
  // The reason for the product: with range / 400 the pixel is c = -2 exactly.
  EXPECT_EQ(EscapeCount(0, 200, 2.5_x / 400.0_x, DefaultParam(true)), 600);
}

TEST_F(Escape, ModulusOfExactlyFourGoesOn) {
  TDrawParam p = DefaultParam(true);
  p.kaisiR = -2.0_x;
  p.kaisiI = 0.0_x;
  EXPECT_EQ(EscapeCount(0, 0, 0.0_x, p), 600);  // z: 0, -2, 2, 2, ...
}

TEST_F(Escape, StartValueIsNeverTested) {
  TDrawParam p = DefaultParam(false);
  p.kaisiR = 100.0_x;  // far outside the circle of radius 2
  p.kaisiI = 0.0_x;
  EXPECT_EQ(EscapeCount(0, 0, 0.0_x, p), 2);
}

TEST_F(Escape, EscapeAfterTheLastTestedStepCountsAsInside) {
  // c = 0.25 + eps escapes very slowly; find a real c whose first |z|^2 > 4
  // comes at step 599 by bisection on the count, then check it gives 600
  // like a point of the set and its neighbour just outside gives 599.
  TDrawParam p = DefaultParam(true);
  p.kaisiI = 0.0_x;
  Extended lo = 0.25_x, hi = 0.26_x;  // count(lo) = 600, count(hi) small
  auto count = [&](Extended c) {
    p.kaisiR = c;
    return EscapeCount(0, 0, 0.0_x, p);
  };
  for (int i = 0; i < 200 && count(hi) < 599; ++i) {
    const Extended mid = (lo + hi) / 2;
    (count(mid) == 600 ? lo : hi) = mid;
  }
  EXPECT_EQ(count(hi), 599);
  EXPECT_EQ(count(lo), 600);
}

TEST_F(Escape, ZeroRangeGivesOneValue) {
  const TDrawParam p = DefaultParam(true);
  std::set<std::int32_t> seen;
  for (int x = 0; x < 400; x += 7)
    for (int r = 0; r < 400; r += 7) seen.insert(EscapeCount(x, r, 0.0_x, p));
  EXPECT_EQ(seen, std::set<std::int32_t>{2});
}

TEST_F(Escape, NegativePitchMirrorsThroughTheCorner) {
  TDrawParam p = DefaultParam(true);
  p.kaisiR = 0.5_x;
  p.kaisiI = 1.25_x;
  const Extended pitch = -PitchOf(2.5_x);
  // Pixel (x, r) of the mirrored view is the point corner - (x, r) * |pitch|.
  TDrawParam q = p;
  for (const auto& [x, r] : {std::pair{0, 0}, {100, 250}, {399, 399}, {200, 120}}) {
    q.kaisiR = static_cast<Extended>(x) * pitch + p.kaisiR;
    q.kaisiI = static_cast<Extended>(r) * pitch + p.kaisiI;
    EXPECT_EQ(EscapeCount(x, r, pitch, p), EscapeCount(0, 0, 0.0_x, q));
  }
  EXPECT_EQ(EscapeCount(0, 0, pitch, p), EscapeCount(0, 0, -pitch, p));
}

TEST_F(Escape, OverflowEscapesWithoutEndingTheProgram) {
  const Extended huge = ExtMax();
  struct Case {
    bool mandel;
    Extended re, im;
  };
  const Case cases[] = {
      {true, huge, huge},            // the first squares overflow to infinity
      {true, 1e2466_x, 1e2466_x},      // near the edge of the squares' range
      {false, huge, huge},           // inf - inf: |z|^2 is not a number
      {false, -huge, 0.0_x},
      {true, 1e-4940_x, -1e-4940_x},   // subnormal corner: an ordinary point near 0
  };
  for (const Case& c : cases) {
    TDrawParam p = DefaultParam(c.mandel);
    p.kaisiR = c.re;
    p.kaisiI = c.im;
    const std::int32_t n = EscapeCount(0, 0, 0.0_x, p);
    if (ExtAbs(c.re) < 1.0_x) {
      EXPECT_EQ(n, 600);
    } else {
      EXPECT_EQ(n, 2) << ExtToDouble(c.re);
    }
  }
  // Huge range: the far pixels overflow, still no crash and a valid count.
  TDrawParam p = DefaultParam(true);
  EXPECT_EQ(EscapeCount(399, 399, PitchOf(huge), p), 2);
}

TEST_F(Escape, ClearCountGridMarksEveryCell) {
  SetCount(0, 0, 5);
  SetCount(399, 399, 7);
  ClearCountGrid();
  for (int i = 0; i < kPictureSize * kPictureSize; ++i)
    ASSERT_EQ(countGrid[i].load(), kNotComputed) << i;
  SetCount(3, 5, 42);
  EXPECT_EQ(countGrid[3 * 400 + 5].load(), 42);
  EXPECT_EQ(CountAt(3, 5), 42);
}

}  // namespace

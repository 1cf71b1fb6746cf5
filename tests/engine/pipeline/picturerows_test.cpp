// Colour rows of any size: the colour rule per pixel, and the mean of the
// sub-pixels' colours when supersampling.
#include "tests/support/colourrows.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/rule/color.h"

namespace {

TDrawParam Defaults() {
  TSettingRec rec;
  DefaultSetting(rec);
  return DeriveDrawParam(rec);
}

std::array<int, 3> Pixel(const ColourRows& rows, int x) {
  const std::uint8_t* p = rows.rgb() + 3 * x;
  return {p[0], p[1], p[2]};
}

TEST(ColourRows, WithoutSupersamplingEachPixelIsItsCountsColour) {
  const TDrawParam p = Defaults();
  const std::vector<std::int32_t> counts = {2, 47, 48, 63, 64, 599, 600};
  ColourRows rows(static_cast<int>(counts.size()), 1);
  ASSERT_TRUE(rows.Add(counts.data(), p));
  for (std::size_t x = 0; x < counts.size(); ++x) {
    const std::uint32_t c = CountColor(counts[x], p);
    const std::array<int, 3> want = {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                                     static_cast<int>(c >> 16)};
    EXPECT_EQ(Pixel(rows, static_cast<int>(x)), want) << counts[x];
  }
}

// Default colours: 2 -> (72, 36, 0), 47 -> (252, 126, 0), 64 -> the outer
// colour (255, 160, 0), 600 -> the set colour (255, 255, 160).
TEST(ColourRows, TwoByTwoIsTheRoundedMeanOfFourColours) {
  const TDrawParam p = Defaults();
  ColourRows rows(2, 2);
  // Pixel 0 takes 2, 600 below and 64, 47 above: red 834 / 4 = 208.5 -> 209,
  // green 577 / 4 = 144.25 -> 144, blue 160 / 4 = 40. Pixel 1 all 2.
  const std::int32_t below[] = {2, 600, 2, 2};
  const std::int32_t above[] = {64, 47, 2, 2};
  EXPECT_FALSE(rows.Add(below, p));
  ASSERT_TRUE(rows.Add(above, p));
  EXPECT_EQ(Pixel(rows, 0), (std::array<int, 3>{209, 144, 40}));
  EXPECT_EQ(Pixel(rows, 1), (std::array<int, 3>{72, 36, 0}));
  // The next output row starts from nothing: all 600 is the set colour.
  const std::int32_t inside[] = {600, 600, 600, 600};
  EXPECT_FALSE(rows.Add(inside, p));
  ASSERT_TRUE(rows.Add(inside, p));
  EXPECT_EQ(Pixel(rows, 0), (std::array<int, 3>{255, 255, 160}));
  EXPECT_EQ(Pixel(rows, 1), (std::array<int, 3>{255, 255, 160}));
}

TEST(ColourRows, ThreeByThreeRoundsToNearest) {
  const TDrawParam p = Defaults();
  ColourRows rows(1, 3);
  // Five 2s and four 600s: red (5 * 72 + 4 * 255) / 9 = 153.3 -> 153,
  // green (5 * 36 + 4 * 255) / 9 = 133.3 -> 133, blue 640 / 9 = 71.1 -> 71.
  // One 2 and eight 600s: red 2112 / 9 = 234.7 -> 235.
  const std::int32_t a[] = {2, 2, 600};
  const std::int32_t b[] = {600, 2, 2};
  const std::int32_t c[] = {600, 600, 2};
  EXPECT_FALSE(rows.Add(a, p));
  EXPECT_FALSE(rows.Add(b, p));
  ASSERT_TRUE(rows.Add(c, p));
  EXPECT_EQ(Pixel(rows, 0), (std::array<int, 3>{153, 133, 71}));
  const std::int32_t d[] = {600, 600, 600};
  const std::int32_t e[] = {600, 2, 600};
  EXPECT_FALSE(rows.Add(d, p));
  EXPECT_FALSE(rows.Add(e, p));
  ASSERT_TRUE(rows.Add(d, p));
  EXPECT_EQ(Pixel(rows, 0), (std::array<int, 3>{235, 231, 142}));
}

}  // namespace

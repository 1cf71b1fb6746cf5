// The deep views' oracle itself: at 64 bits it is the extended format's
// oracle wherever the pixels' points are exact in both, and its count rule
// keeps the bound strict, the start value untested and the last step
// untested, as DeepPicture does.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/deep/deepview.h"
#include "engine/rule/drawparam.h"
#include "engine/view/settings.h"
#include "tests/engine/deep/deep_oracle.h"
#include "tests/support/ext_literal.h"
#include "tests/support/mpfr_oracle.h"

namespace {

// A window view whose 32 x 32 points are exact binary fractions, as corner
// and range and as centre and width.
struct ExactView {
  const char* name;
  const char* cornerRe;
  const char* cornerIm;
  const char* range;
  const char* centreRe;
  const char* centreIm;
  bool mandel;
};

void PrintTo(const ExactView& v, std::ostream* os) { *os << v.name; }

class OracleAt64Bits : public ::testing::TestWithParam<ExactView> {};

TEST_P(OracleAt64Bits, IsTheExtendedFormatsOracle) {
  const ExactView& v = GetParam();
  constexpr int kSize = 32;
  TSettingRec rec;
  DefaultSetting(rec);
  rec.kaisiR = extlit::Parse(v.cornerRe);
  rec.kaisiI = extlit::Parse(v.cornerIm);
  rec.range = extlit::Parse(v.range);
  rec.mandel = v.mandel ? 1 : 0;
  const TDrawParam p = DeriveDrawParam(rec);

  DeepView view;
  view.mandel = v.mandel;
  view.juliaRe = p.kasanR;
  view.juliaIm = p.kasanI;
  view.centreRe = v.centreRe;
  view.centreIm = v.centreIm;
  view.width = v.range;
  view.maxCount = 600;

  oracle::Oracle extended;
  deeporacle::Oracle deep(view, kSize, 64);
  int changes = 0, last = -1;
  for (int x = 0; x < kSize; ++x) {
    for (int r = 0; r < kSize; ++r) {
      const int expected = extended.Count(x, r, p, kSize);
      ASSERT_EQ(deep.Count(x, r), expected) << "pixel (" << x << ", " << r << ")";
      if (expected != last) ++changes;
      last = expected;
    }
  }
  EXPECT_GT(changes, 20);  // a view with many counts
}

INSTANTIATE_TEST_SUITE_P(
    Views, OracleAt64Bits,
    ::testing::Values(ExactView{"DefaultMandelbrot", "-2", "-1.25", "2.5", "-0.75", "0", true},
                      ExactView{"DefaultJulia", "-2", "-1.25", "2.5", "-0.75", "0", false},
                      ExactView{"Boundary", "-0.78125", "0.109375", "0.0078125", "-0.77734375",
                                "0.11328125", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Pixels at -4, -2, 0, 2 on both axes (centre 0, width 8, 4 x 4): z after
// the first step is the pixel's point c (Mandelbrot) or c^2 + 0 (Julia of
// 0), so the count is 2 where the rule sees |z|^2 > 4 and M otherwise;
// |z|^2 = 4 exactly is not above the bound.
struct RuleCase {
  const char* name;
  bool mandel;
  long maxCount;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class CountRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(CountRule, FirstStepAgainstTheStrictBound) {
  const RuleCase& c = GetParam();
  DeepView view;
  view.mandel = c.mandel;
  view.centreRe = "0";
  view.centreIm = "0";
  view.width = "8";
  view.maxCount = c.maxCount;
  constexpr int kSize = 4;
  deeporacle::Oracle oracle(view, kSize, DeepPrecision(view, kSize));
  SetExtendedPrecisionMode();
  const DeepPicture picture(view, kSize);
  for (int r = 0; r < kSize; ++r) {
    std::int32_t row[kSize];
    picture.Row(r, 0, kSize, row);
    for (int x = 0; x < kSize; ++x) {
      const long re = 2L * x - 4, im = 2L * r - 4;
      // z1 = c for the Mandelbrot set; z1 = (re + i im)^2 for the Julia set of 0.
      const long m2 = re * re + im * im;
      const long z1 = c.mandel ? m2 : m2 * m2;
      const std::int32_t expected = c.maxCount == 2 || z1 > 4 ? 2 : 3;
      EXPECT_EQ(oracle.Count(x, r), expected) << "pixel (" << x << ", " << r << ")";
      EXPECT_EQ(row[x], expected) << "pixel (" << x << ", " << r << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CountRule,
                         ::testing::Values(RuleCase{"MandelbrotAt2", true, 2},
                                           RuleCase{"MandelbrotAt3", true, 3},
                                           RuleCase{"JuliaAt2", false, 2},
                                           RuleCase{"JuliaAt3", false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

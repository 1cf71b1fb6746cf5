// The deep-view engine's own pieces: the precision formula, the exact
// conversions, and the perturbation kernel against the direct MPFR path.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "engine/deep/deepmpfr.h"
#include "engine/deep/deepview.h"
#include "engine/extended.h"

namespace {

DeepView View(const char* re, const char* im, const char* width, long m) {
  DeepView v;
  v.centreRe = re;
  v.centreIm = im;
  v.width = width;
  v.maxCount = m;
  return v;
}

struct PrecisionCase {
  const char* re;
  const char* im;
  const char* width;
  int n;
  long bits;  // 64 + e(n / width) + max(2, e(centre))
};

class DeepPrecisionTest : public ::testing::TestWithParam<PrecisionCase> {};

TEST_P(DeepPrecisionTest, FollowsTheFormula) {
  const PrecisionCase& c = GetParam();
  EXPECT_EQ(DeepPrecision(View(c.re, c.im, c.width, 100), c.n), c.bits);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeepPrecisionTest,
    ::testing::Values(
        // 400 / 2.5 = 160 in [128, 256): e = 8; centre |-0.5| < 1: max(2, 0) = 2.
        PrecisionCase{"-0.5", "0", "2.5", 400, 64 + 8 + 2},
        // 16 / 0.25 = 64 exactly: e = 7.
        PrecisionCase{"0", "0", "0.25", 16, 64 + 7 + 2},
        // n / width below 1: no pitch bits; centre 5 in [4, 8): e = 3.
        PrecisionCase{"5", "-1", "100", 4, 64 + 0 + 3},
        // 2048 / 1e-300 = 2.048e303 in [2^1007, 2^1008): e = 1008.
        PrecisionCase{"-1.75", "0.0001", "1e-300", 2048, 64 + 1008 + 2},
        // 32 / 1e-4900: log2 = 5 + 16277.28..., e = 16283.
        PrecisionCase{"0.25", "1e-5000", "1e-4900", 32, 64 + 16283 + 2}));

TEST(DeepPrecision, RefusesBadTexts) {
  for (const char* w : {"0", "-1e-5", "abc", "1e", ".5", "1.", "inf", "nan", ""})
    EXPECT_THROW(DeepPrecision(View("0", "0", w, 100), 8), std::invalid_argument) << w;
  for (const char* c : {"0x1p3", "1,5", "+-1", " 1"})
    EXPECT_THROW(DeepPrecision(View(c, "0", "1", 100), 8), std::invalid_argument) << c;
}

TEST(DeepMpfr, ExtendedRoundTripsExactly) {
  const std::vector<Extended> values = {
      Extended(0), -Extended(0), Extended(1), Extended(-0.75), Extended(1) / Extended(3),
      ExtBits(0x0001, 0x8000000000000000ULL),  // smallest normal
      ExtBits(0x0000, 0x0000000000000001ULL),  // smallest subnormal
      ExtBits(0x8000, 0x00000000DEADBEEFULL),  // a negative subnormal
      ExtBits(0x7FFE, 0xFFFFFFFFFFFFFFFFULL)}; // largest finite
  for (Extended v : values) {
    deep::Mp m(200);
    deep::ExtendedToMpfr(m, v);
    const Extended back = deep::MpfrToExtended(m);
    EXPECT_EQ(ExtToBytes(back), ExtToBytes(v));
  }
}

TEST(DeepMpfr, RoundsOnceToNearestEven) {
  // 1 + 2^-64 is a tie between 1 and 1 + 2^-63: even gives 1; a hair above
  // goes up; 2^-16446 is half the smallest subnormal and rounds to zero,
  // a hair above it to the smallest subnormal.
  deep::Mp m(300);
  mpfr_set_ui(m, 1, MPFR_RNDN);
  mpfr_mul_2si(m, m, -64, MPFR_RNDN);
  mpfr_add_ui(m, m, 1, MPFR_RNDN);
  EXPECT_EQ(ExtToBytes(deep::MpfrToExtended(m)), ExtToBytes(Extended(1)));
  deep::Mp tiny(300);
  mpfr_set_ui(tiny, 1, MPFR_RNDN);
  mpfr_mul_2si(tiny, tiny, -200, MPFR_RNDN);
  mpfr_add(m, m, tiny, MPFR_RNDN);
  EXPECT_EQ(ExtToBytes(deep::MpfrToExtended(m)),
            ExtToBytes(ExtBits(0x3FFF, 0x8000000000000001ULL)));
  mpfr_set_ui(m, 1, MPFR_RNDN);
  mpfr_mul_2si(m, m, -16446, MPFR_RNDN);
  EXPECT_EQ(ExtToBytes(deep::MpfrToExtended(m)), ExtToBytes(Extended(0)));
  mpfr_set_ui(tiny, 1, MPFR_RNDN);
  mpfr_mul_2si(tiny, tiny, -16600, MPFR_RNDN);
  mpfr_add(m, m, tiny, MPFR_RNDN);
  EXPECT_EQ(ExtToBytes(deep::MpfrToExtended(m)), ExtToBytes(ExtBits(0, 1)));
}

}  // namespace

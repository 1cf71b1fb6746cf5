// The deep-view engine's own pieces: the precision formula, the exact
// conversions, and the perturbation kernel against the direct MPFR path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/deep/deepimpl.h"
#include "engine/deep/deepmpfr.h"
#include "engine/deep/deepview.h"
#include "engine/rule/color.h"
#include "engine/rule/drawparam.h"
#include "engine/rule/escape.h"
#include "engine/number/extended.h"
#include "engine/view/settings.h"
#include "tests/support/deeppolicy.h"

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
  for (const char* c : {"0x1p3", "1,5", "+-1", " 1", "1e4933", "-2e5000"})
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

// The rabbit's Julia constant, as the extended values of these doubles.
constexpr double kRabbitRe = -0.12256116687665361, kRabbitIm = 0.74486176661974424;

DeepView Julia(const std::string& re, const std::string& im, const char* width, long m) {
  DeepView v = View(re.c_str(), im.c_str(), width, m);
  v.mandel = false;
  v.juliaRe = kRabbitRe;
  v.juliaIm = kRabbitIm;
  return v;
}

// A decimal text of `v` with `digits` significant digits.
std::string Text(mpfr_srcptr v, int digits) {
  mpfr_exp_t e = 0;
  char* s = mpfr_get_str(nullptr, &e, 10, static_cast<std::size_t>(digits), v, MPFR_RNDN);
  std::string t = s;
  mpfr_free_str(s);
  std::string sign;
  if (t[0] == '-') {
    sign = "-";
    t.erase(0, 1);
  }
  return sign + t.substr(0, 1) + "." + t.substr(1) + "e" + std::to_string(static_cast<long>(e) - 1);
}

// The repelling fixed point (1 + sqrt(1 - 4c)) / 2 of z^2 + c for the rabbit
// constant: a point of its Julia set's boundary, to `digits` digits.
std::pair<std::string, std::string> RabbitFixedPoint(int digits) {
  const mpfr_prec_t p = 4 * digits + 64;
  deep::Mp re(p), im(p), mod(p), t(p);
  // w = 1 - 4c; sqrt(w) by the half-angle formulas.
  mpfr_set_d(re, kRabbitRe, MPFR_RNDN);
  mpfr_set_d(im, kRabbitIm, MPFR_RNDN);
  mpfr_mul_si(re, re, -4, MPFR_RNDN);
  mpfr_add_ui(re, re, 1, MPFR_RNDN);
  mpfr_mul_si(im, im, -4, MPFR_RNDN);
  mpfr_hypot(mod, re, im, MPFR_RNDN);
  mpfr_add(t, mod, re, MPFR_RNDN);
  mpfr_div_2ui(t, t, 1, MPFR_RNDN);
  mpfr_sqrt(t, t, MPFR_RNDN);  // Re sqrt(w) > 0
  mpfr_div(im, im, t, MPFR_RNDN);
  mpfr_div_2ui(im, im, 1, MPFR_RNDN);  // Im sqrt(w) = Im w / (2 Re sqrt(w))
  mpfr_add_ui(t, t, 1, MPFR_RNDN);
  mpfr_div_2ui(t, t, 1, MPFR_RNDN);
  mpfr_div_2ui(im, im, 1, MPFR_RNDN);
  return {Text(t, digits), Text(im, digits)};
}

struct KernelCase {
  const char* name;
  DeepView view;
  int n;
  bool expectRebases;  // the picture needs rebasing onto Z_0 = 0
};

std::vector<KernelCase> KernelCases() {
  const auto fixed = RabbitFixedPoint(60);
  return {
      // The whole set on a real centre: a real reference, many rebases.
      {"WholeSetRealCentre", View("-0.75", "0", "3", 200), 24, true},
      // A centre outside the set: the reference escapes before most pixels.
      {"CentreOutside", View("0.3", "0.6", "0.2", 400), 24, true},
      // The period-3 nucleus on the real axis: orbits pass close to 0.
      {"NearZeroPasses", View("-1.754877666246692760049508896358528691894606617772793143989",
                              "0", "0.04", 500), 24, true},
      // The Misiurewicz point i at 1e-40 and 1e-100.
      {"MisiurewiczDeep40", View("0", "1", "1e-40", 3000), 24, false},
      {"MisiurewiczDeep100", View("0", "1", "1e-100", 3000), 16, false},
      // Offsets below 2^-1011, which no double pair holds: the x87 loop
      // reads dc as ten bytes.
      {"MisiurewiczDeep320", View("0", "1", "1e-320", 3000), 12, false},
      // The seahorse valley: long orbits, the error bound at work.
      {"Seahorse", View("-0.7756837680", "0.1364673680", "1e-8", 20000), 32, true},
      // Julia sets: rebasing onto the critical orbit.
      {"RabbitWhole", Julia("0", "0", "3", 300), 24, true},
      {"RabbitOffCentre", Julia("0.3", "-0.2", "0.5", 300), 24, true},
      {"RabbitFixedPointDeep", Julia(fixed.first, fixed.second, "1e-30", 2000), 24, false},
      // A centre of 1e-1000: a reference point too small for a double pair,
      // stepped without the pairs.
      {"TinyCentre", Julia("1e-1000", "0", "3", 300), 24, true},
  };
}

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

class DeepKernelTest : public ::testing::TestWithParam<KernelCase> {};

// Every pixel that the direct iteration resolves (the same count at P and
// at P + 64 bits) has that count; the undecided ones are reported.
TEST_P(DeepKernelTest, EqualsTheDirectIterationOnDecidedPixels) {
  SetExtendedPrecisionMode();
  const KernelCase& c = GetParam();
  const DeepPicture pic(c.view, c.n);
  std::vector<std::int32_t> row(static_cast<std::size_t>(c.n));
  int undecided = 0, wrong = 0;
  std::vector<int> seen;
  for (int r = 0; r < c.n; ++r) {
    pic.Row(r, 0, c.n, row.data());
    for (int x = 0; x < c.n; ++x) {
      const std::int32_t atP = pic.DirectCount(x, r);
      const std::int32_t atP64 = pic.DirectCount(x, r, pic.Precision() + 64);
      if (atP != atP64) {
        ++undecided;
        continue;
      }
      if (row[static_cast<std::size_t>(x)] != atP) {
        ++wrong;
        ADD_FAILURE() << "pixel (" << x << ", " << r << "): " << row[static_cast<std::size_t>(x)]
                      << " against " << atP;
      }
      seen.push_back(atP);
    }
  }
  std::sort(seen.begin(), seen.end());
  const auto distinct = std::unique(seen.begin(), seen.end()) - seen.begin();
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(distinct, 8) << "the view shows too few counts to test anything";
  const DeepPicture::Stats s = pic.Statistics();
  EXPECT_GT(s.steps, 0u);
  if (c.expectRebases) {
    EXPECT_GT(s.rebases, 0u);
  }
  std::printf("%s: P = %ld, %d undecided, %ld counts, %llu steps, %llu rebases, %llu precise\n",
              c.name, pic.Precision(), undecided, static_cast<long>(distinct),
              static_cast<unsigned long long>(s.steps), static_cast<unsigned long long>(s.rebases),
              static_cast<unsigned long long>(s.precise));
}

// The portable steps and the fastest of the build (the x87 loop on x86-64)
// give the same counts, steps and rebases on every pixel, decided or not.
TEST_P(DeepKernelTest, PortableStepsGiveTheSameCounts) {
  if (!DeepPicture::AssemblySteps()) GTEST_SKIP() << "this build has the portable steps only";
  SetExtendedPrecisionMode();
  const KernelCase& c = GetParam();
  const DeepPicture best(c.view, c.n);
  const std::unique_ptr<DeepPicture> portablePicture = deeptest::PortablePicture(c.view, c.n);
  const DeepPicture& portable = *portablePicture;
  std::vector<std::int32_t> a(static_cast<std::size_t>(c.n)), b(a.size());
  for (int r = 0; r < c.n; ++r) {
    best.Row(r, 0, c.n, a.data());
    portable.Row(r, 0, c.n, b.data());
    ASSERT_EQ(a, b) << "row " << r;
  }
  const DeepPicture::Stats sa = best.Statistics(), sb = portable.Statistics();
  EXPECT_EQ(sa.steps, sb.steps);
  EXPECT_EQ(sa.rebases, sb.rebases);
  EXPECT_EQ(sa.precise, sb.precise);
}

INSTANTIATE_TEST_SUITE_P(Views, DeepKernelTest, ::testing::ValuesIn(KernelCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows split among threads, in pieces, give the counts of one thread.
TEST(DeepKernel, ThreadsAndSpansGiveTheSameCounts) {
  SetExtendedPrecisionMode();
  const int n = 40;
  const DeepPicture pic(View("-0.7756837680", "0.1364673680", "1e-8", 3000), n);
  std::vector<std::int32_t> one(static_cast<std::size_t>(n * n)), many(one.size());
  for (int r = 0; r < n; ++r) pic.Row(r, 0, n, &one[static_cast<std::size_t>(r * n)]);
  std::vector<std::thread> threads;
  const int kThreads = 4;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      SetExtendedPrecisionMode();
      for (int r = t; r < n; r += kThreads) {
        // Uneven spans: 0..7, 7..23, 23..n.
        std::int32_t* out = &many[static_cast<std::size_t>(r * n)];
        pic.Row(r, 0, 7, out);
        pic.Row(r, 7, 23, out + 7);
        pic.Row(r, 23, n, out + 23);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(one, many);
}

// Counts stay within 2..M and the limit M is reached inside the set.
TEST(DeepKernel, CountsLieInTwoToM) {
  SetExtendedPrecisionMode();
  for (long m : {2L, 3L, 50L}) {
    const DeepPicture pic(View("-0.5", "0", "3", m), 16);
    std::vector<std::int32_t> row(16);
    bool sawM = false;
    for (int r = 0; r < 16; ++r) {
      pic.Row(r, 0, 16, row.data());
      for (std::int32_t c : row) {
        EXPECT_GE(c, 2);
        EXPECT_LE(c, m);
        sawM = sawM || c == m;
      }
    }
    EXPECT_TRUE(sawM) << m;
  }
}

TEST(DeepKernel, RefusesBadViews) {
  EXPECT_THROW(DeepPicture(View("0", "0", "1", 1), 8), std::invalid_argument);
  EXPECT_THROW(DeepPicture(View("0", "0", "1", 10'000'001), 8), std::invalid_argument);
  EXPECT_THROW(DeepPicture(View("0", "0", "-1", 100), 8), std::invalid_argument);
  EXPECT_THROW(DeepPicture(View("0", "0", "1", 100), 0), std::invalid_argument);
  DeepView v = Julia("0", "0", "1", 100);
  v.juliaRe = ExtBits(0x7FFF, 0xC000000000000000ULL);
  EXPECT_THROW(DeepPicture(v, 8), std::invalid_argument);
}

// The square root of the error bound, correctly rounded in integer
// arithmetic, against MPFR.
TEST(DeepKernel, SoftSqrtRoundsCorrectly) {
  std::vector<Extended> values = {Extended(4), Extended(2), Extended(1) / Extended(3),
                                  ExtBits(0, 1), ExtBits(0, 0x00000000FFFFFFFFULL),
                                  ExtBits(0x0001, 0x8000000000000000ULL),
                                  ExtBits(0x7FFE, 0xFFFFFFFFFFFFFFFFULL)};
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 2000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    values.push_back(ExtBits(static_cast<std::uint16_t>(0x3F00 + (x >> 56)), x | (1ULL << 63)));
  }
  for (Extended v : values) {
    deep::Mp m(64), s(64);
    deep::ExtendedToMpfr(m, v);
    mpfr_sqrt(s, m, MPFR_RNDN);
    EXPECT_EQ(ExtToBytes(deep::SoftSqrt(v)), ExtToBytes(deep::MpfrToExtended(s)));
  }
}

// Bounds rounded up to doubles: never below the value, at most 2^-52 of it
// above, refused (-1) where no normal double holds them.
TEST(DeepKernel, UpToNormalDoubleBoundsFromAbove) {
  struct Case {
    Extended v;
    bool fits;
  };
  const Case cases[] = {
      {Extended(0), true},
      {Extended(1), true},
      {Extended(1) / Extended(3), true},
      {ExtBits(0x3FFF, 0xFFFFFFFFFFFFFFFFULL), true},  // just below 2: carries
      {ExtBits(0x3FFF, 0x8000000000000001ULL), true},  // bits below a double's
      {ExtBits(16383 - 1022, 0x8000000000000000ULL), true},  // smallest normal double
      {ExtBits(16383 - 1023, 0xC000000000000000ULL), false}, // subnormal as a double
      {ExtBits(16383 + 1022, 0xFFFFFFFFFFFFFFFFULL), true},
      {ExtBits(16383 + 1023, 0x8000000000000000ULL), false},
      {-Extended(1), false},
      {-Extended(0), false},
      {ExtBits(0x7FFF, 0x8000000000000000ULL), false},  // infinity
      {ExtBits(0x7FFF, 0xC000000000000000ULL), false},  // not a number
  };
  for (const Case& c : cases) {
    const double d = deep::UpToNormalDouble(c.v);
    if (!c.fits) {
      EXPECT_EQ(d, -1.0) << static_cast<double>(ExtSignExp(c.v));
      continue;
    }
    deep::Mp v(64), up(64), room(128);
    deep::ExtendedToMpfr(v, c.v);
    mpfr_set_d(up, d, MPFR_RNDN);
    EXPECT_GE(mpfr_cmp(up, v), 0) << d;
    // up <= v (1 + 2^-52)
    mpfr_mul_2si(room, v, -52, MPFR_RNDN);
    mpfr_add(room, room, v, MPFR_RNDN);
    EXPECT_LE(mpfr_cmp(up, room), 0) << d;
  }
}

// A value splits into hi + lo when hi is its nearest double and the rest a
// double exactly (MPFR says which): the pairs the x87 steps read.
TEST(DeepKernel, SplitPairIsTheNearestDoubleAndAnExactRest) {
  const Extended values[] = {
      Extended(0),
      -Extended(0),
      Extended(1),
      Extended(1) / Extended(3),
      -Extended(2) / Extended(7),
      ExtBits(0x3FFF, 0xFFFFFFFFFFFFFFFFULL),        // just below 2: hi rounds up to 2
      ExtBits(0x3FFF, 0x8000000000000400ULL),        // a tie: to even
      ExtBits(0x3FFF, 0x8000000000000C00ULL),        // a tie: to even, upwards
      ExtBits(16383 - 997, 0xA3B1C2D3E4F50617ULL),   // about 1e-300: the rest still normal
      ExtBits(16383 - 1010, 0xA3B1C2D3E4F50617ULL),  // the rest among the subnormals, exact
      ExtBits(16383 - 1020, 0xA3B1C2D3E4F50617ULL),  // the rest below the subnormals' last bit
      ExtBits(16383 - 1030, 0x8000000000000000ULL),  // a subnormal double exactly
      ExtBits(16383 - 1030, 0x8000000000000001ULL),  // a subnormal hi, a rest no double holds
      ExtBits(16383 - 1100, 0xC000000000000000ULL),  // below every double
      ExtBits(16383 + 1023, 0xFFFFFFFFFFFFF7FFULL),  // the largest double after rounding
      ExtBits(16383 + 1023, 0xFFFFFFFFFFFFFC00ULL),  // rounds to infinity
      ExtBits(0x7FFF, 0x8000000000000000ULL),        // infinity
  };
  for (const Extended v : values) {
    deep::Mp x(64), rest(200);
    deep::ExtendedToMpfr(x, v);
    const double hiRef = mpfr_get_d(x, MPFR_RNDN);
    bool expected = std::isfinite(hiRef);
    if (expected) {
      mpfr_sub_d(rest, x, hiRef, MPFR_RNDN);  // exact at 200 bits
      expected = mpfr_cmp_d(rest, mpfr_get_d(rest, MPFR_RNDN)) == 0;
    }
    double hi = 0, lo = 0;
    const bool split = deep::SplitPair(v, hi, lo);
    EXPECT_EQ(split, expected) << ExtSignExp(v) << " " << ExtSignificand(v);
    if (split) {
      EXPECT_EQ(hi, hiRef);
      EXPECT_EQ(ExtToBytes(Extended(hi) + Extended(lo)), ExtToBytes(v));
    }
  }
}

// The size of a point: |re| + |im| or more, by at most 2^-52 of it in the
// double range, and +inf or the least subnormal double beyond it.
TEST(DeepKernel, PointSizeUpBoundsTheExactSum) {
  const deep::RefPoint points[] = {
      {Extended(0), Extended(0)},
      {Extended(1), -Extended(1) / Extended(3)},
      {-Extended(0.75), ExtBits(0x0001, 0x8000000000000000ULL)},  // a sum no double holds
      {ExtBits(0x3FFF - 2000, 0xDEADBEEF12345678ULL), Extended(0)},  // below doubles
      {ExtBits(0x3FFF + 2000, 0x8000000000000000ULL), Extended(1)},  // above them
  };
  for (const deep::RefPoint& p : points) {
    const double size = deep::PointSizeUp(p);
    deep::Mp re(64), im(64), sum(40000), up(64);
    deep::ExtendedToMpfr(re, p.re);
    deep::ExtendedToMpfr(im, p.im);
    mpfr_abs(re, re, MPFR_RNDN);
    mpfr_abs(im, im, MPFR_RNDN);
    mpfr_add(sum, re, im, MPFR_RNDN);  // exact at this precision
    mpfr_set_d(up, size, MPFR_RNDN);
    EXPECT_GE(mpfr_cmp(up, sum), 0) << size;
    if (std::isfinite(size) && size > 0x1p-1022) {
      deep::Mp room(40100);
      mpfr_mul_2si(room, sum, -52, MPFR_RNDN);
      mpfr_add(room, room, sum, MPFR_RNDN);
      EXPECT_LE(mpfr_cmp(up, room), 0) << size;
    }
  }
}

// Counts up to another maximum: M takes the set colour, 600 (when M is not
// 600) and every other count the window's ramps or outer colour; at M = 600
// the rule is the window's own.
TEST(DeepColour, MaximumCountTakesTheSetColour) {
  TSettingRec rec;
  DefaultSetting(rec);
  rec.aka = 1;
  rec.midori = 2;
  rec.ao = 3;  // set colour
  rec.sh1R = 4;
  rec.sh1G = 5;
  rec.sh1B = 6;  // outer colour
  for (std::int32_t kyoukai : {1, 5}) {
    rec.kyoukai = kyoukai;
    const TDrawParam p = DeriveDrawParam(rec);
    const std::uint32_t ramp7 = CountColor(7, p);
    EXPECT_NE(ramp7, p.setColor);
    EXPECT_NE(ramp7, p.outerColor);
    for (std::int32_t m : {2, 599, 601, 10000, 10'000'000}) {
      EXPECT_EQ(CountColorUpTo(m, m, p), p.setColor) << m;
      EXPECT_EQ(CountColorUpTo(600, m, p), p.outerColor) << m;
      if (m > 7) {
        EXPECT_EQ(CountColorUpTo(7, m, p), ramp7) << m;
      }
      if (m > p.boundary + 1) {
        EXPECT_EQ(CountColorUpTo(p.boundary + 1, m, p), p.outerColor) << m;
        EXPECT_EQ(CountColorUpTo(p.boundary, m, p), CountColor(p.boundary, p)) << m;
      }
    }
    for (std::int32_t n : {2, 31, 63, 191, 192, 599, 600})
      EXPECT_EQ(CountColorUpTo(n, kMaxCount, p), CountColor(n, p)) << n;
    EXPECT_EQ(CountColor(600, p), p.setColor);
  }
}

}  // namespace

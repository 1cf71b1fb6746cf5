// The stored centres of the deep views are the roots they are said to be:
// at each, a Newton step of its polynomial is below the last stored digit,
// and the root lies by the start value the search began from.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/deep/deep_points.h"
#include "tests/engine/deep/deep_views.h"

namespace deeppoints {
void PrintTo(const Point& p, std::ostream* os) { *os << p.name; }
}  // namespace deeppoints

namespace {

using deeppoints::Complex;

class DeepPoints : public ::testing::TestWithParam<deeppoints::Point> {};

TEST_P(DeepPoints, StoredDigitsAreTheRoot) {
#ifdef SORAPIKA_DEEP_LIGHT
  GTEST_SKIP() << "MPFR at 13700 bits: run in the native builds";
#endif
  const deeppoints::Point& pt = GetParam();
  const auto it = deepviews::Points().find(pt.name);
  ASSERT_NE(it, deepviews::Points().end()) << "no stored digits for " << pt.name;
  const mpfr_prec_t prec = deeppoints::kTargetBits;
  Complex v(prec), julia(64), f(prec), df(prec), step(prec), start(prec);
  deeppoints::Scratch s(prec);
  ASSERT_EQ(mpfr_set_str(v.re, it->second.first.c_str(), 10, MPFR_RNDN), 0);
  ASSERT_EQ(mpfr_set_str(v.im, it->second.second.c_str(), 10, MPFR_RNDN), 0);
  ExtToMpfr(julia.re, extlit::Parse(pt.juliaRe));
  ExtToMpfr(julia.im, extlit::Parse(pt.juliaIm));
  deeppoints::Evaluate(pt, v, julia, f, df, s, prec);
  deeppoints::Div(step, f, df, s);

  // |step| < 10^-(digits - 12): the digits stored, less a few for the
  // cut and the conditioning.
  mpfr_hypot(s.a, step.re, step.im, MPFR_RNDN);
  mpfr_log10(s.a, s.a, MPFR_RNDN);
  EXPECT_LT(mpfr_get_d(s.a, MPFR_RNDN), -(deeppoints::kPointDigits - 12)) << "not a root";
  if (pt.real) {
    EXPECT_TRUE(mpfr_zero_p(v.im));
  }

  mpfr_set_str(start.re, pt.startRe, 10, MPFR_RNDN);
  mpfr_set_str(start.im, pt.startIm, 10, MPFR_RNDN);
  mpfr_sub(s.a, v.re, start.re, MPFR_RNDN);
  mpfr_sub(s.b, v.im, start.im, MPFR_RNDN);
  mpfr_hypot(s.a, s.a, s.b, MPFR_RNDN);
  EXPECT_LT(mpfr_get_d(s.a, MPFR_RNDN), 1e-3) << "far from the start value";
}

INSTANTIATE_TEST_SUITE_P(Stored, DeepPoints, ::testing::ValuesIn(deeppoints::Points()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace

// Finds the centres of the deep test views by Newton's method in MPFR and
// prints them as "name re im", each coordinate with kPointDigits
// significant digits (the stored fixture data/deep_points.txt):
//   build/tests/engine/deep/sorapika-deep-points > tests/engine/deep/data/deep_points.txt
// Each point is the root of a polynomial of the parameter c (Mandelbrot
// points: nuclei and preperiodic points of the critical orbit) or of the
// start value z (Julia points: periodic points of z^2 + c). Newton's method
// runs from a start value a few digits close, doubling the precision at each
// convergence until the target; a root that moves away from its start or a
// step that does not shrink ends the program with an error. The minibrot
// size estimate of each nucleus goes to standard error, to choose widths.
#include <mpfr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/number/extended.h"
#include "tests/engine/deep/deep_points.h"
#include "tests/support/ext_literal.h"

namespace {

using namespace deeppoints;

[[noreturn]] void Fail(const char* name, const char* what) {
  std::fprintf(stderr, "find_points: %s: %s\n", name, what);
  std::exit(1);
}

// Moves the real start value `c` onto the nucleus of period `period` whose
// critical orbit has the signs of the orbit at `c`. Inverse iteration
// z_(n-1) = sign_(n-1) sqrt(z_n - c) from z_period = 0 ends at z_1, which is
// c at the nucleus: Newton's method on Phi(c) - c, where Phi(c) is that z_1,
// well conditioned where the forward orbit is not.
void SeedByItinerary(const Point& pt, mpfr_t c, mpfr_prec_t prec) {
  mpfr_t z, w, dw, t;
  mpfr_inits2(prec, z, w, dw, t, static_cast<mpfr_ptr>(nullptr));
  std::vector<int> sign(static_cast<std::size_t>(pt.period));
  mpfr_set_ui(z, 0, MPFR_RNDN);
  for (int n = 1; n < pt.period; ++n) {
    mpfr_sqr(z, z, MPFR_RNDN);
    mpfr_add(z, z, c, MPFR_RNDN);
    sign[static_cast<std::size_t>(n)] = mpfr_sgn(z) < 0 ? -1 : 1;
  }
  for (int sweep = 0;; ++sweep) {
    if (sweep == 100) Fail(pt.name, "inverse iteration does not converge");
    mpfr_set_ui(w, 0, MPFR_RNDN);
    mpfr_set_ui(dw, 0, MPFR_RNDN);
    for (int n = pt.period - 1; n >= 1; --n) {
      // w <- sign sqrt(w - c), dw <- (dw - 1) / (2 w)
      mpfr_sub(w, w, c, MPFR_RNDN);
      if (mpfr_sgn(w) < 0) Fail(pt.name, "itinerary not admitted");
      mpfr_sqrt(w, w, MPFR_RNDN);
      if (sign[static_cast<std::size_t>(n)] < 0) mpfr_neg(w, w, MPFR_RNDN);
      mpfr_sub_ui(dw, dw, 1, MPFR_RNDN);
      mpfr_div(dw, dw, w, MPFR_RNDN);
      mpfr_div_2ui(dw, dw, 1, MPFR_RNDN);
    }
    // c <- c - (Phi(c) - c) / (Phi'(c) - 1)
    mpfr_sub(w, w, c, MPFR_RNDN);
    mpfr_sub_ui(dw, dw, 1, MPFR_RNDN);
    mpfr_div(t, w, dw, MPFR_RNDN);
    mpfr_sub(c, c, t, MPFR_RNDN);
    if (mpfr_zero_p(t) || mpfr_get_exp(t) < -static_cast<mpfr_exp_t>(prec) + 16) break;
  }
  mpfr_clears(z, w, dw, t, static_cast<mpfr_ptr>(nullptr));
}

// Checks that the nucleus has no lower period and writes its minibrot size
// estimate 1 / (beta lambda^2), as a power of ten, to standard error.
void ReportSize(const Point& pt, const Complex& c, mpfr_prec_t prec) {
  Scratch s(prec);
  Complex z(prec), l(prec), b(prec), t(prec), one(prec);
  mpfr_set_ui(z.re, 0, MPFR_RNDN);
  mpfr_set_ui(z.im, 0, MPFR_RNDN);
  mpfr_set_ui(l.re, 1, MPFR_RNDN);
  mpfr_set_ui(l.im, 0, MPFR_RNDN);
  mpfr_set_ui(b.re, 1, MPFR_RNDN);
  mpfr_set_ui(b.im, 0, MPFR_RNDN);
  mpfr_set_ui(one.re, 1, MPFR_RNDN);
  mpfr_set_ui(one.im, 0, MPFR_RNDN);
  for (int n = 1; n < pt.period; ++n) {
    Mul(z, z, z, s);
    mpfr_add(z.re, z.re, c.re, MPFR_RNDN);
    mpfr_add(z.im, z.im, c.im, MPFR_RNDN);
    // The period is exact: no earlier return to 0.
    mpfr_hypot(s.a, z.re, z.im, MPFR_RNDN);
    if (mpfr_zero_p(s.a) || mpfr_get_exp(s.a) < -static_cast<mpfr_exp_t>(prec) / 2)
      Fail(pt.name, "a nucleus of a lower period");
    Mul(l, l, z, s);
    mpfr_mul_2ui(l.re, l.re, 1, MPFR_RNDN);
    mpfr_mul_2ui(l.im, l.im, 1, MPFR_RNDN);
    Div(t, one, l, s);
    mpfr_add(b.re, b.re, t.re, MPFR_RNDN);
    mpfr_add(b.im, b.im, t.im, MPFR_RNDN);
  }
  Mul(t, l, l, s);
  Mul(t, t, b, s);
  Div(t, one, t, s);
  mpfr_hypot(s.a, t.re, t.im, MPFR_RNDN);
  mpfr_log10(s.a, s.a, MPFR_RNDN);
  std::fprintf(stderr, "%s: period %d, minibrot size about 1e%.1f\n", pt.name, pt.period,
               mpfr_get_d(s.a, MPFR_RNDN));
}

// Newton's method from the start value to kTargetBits.
void Find(const Point& pt, Complex& v) {
  mpfr_prec_t prec = 128;
  Complex julia(64), f(prec), df(prec), step(prec), start(prec);
  Scratch s(prec);
  mpfr_set_str(v.re, pt.startRe, 10, MPFR_RNDN);
  mpfr_set_str(v.im, pt.startIm, 10, MPFR_RNDN);
  ExtToMpfr(julia.re, extlit::Parse(pt.juliaRe));
  ExtToMpfr(julia.im, extlit::Parse(pt.juliaIm));
  if (pt.seedByItinerary) {
    v.Reprec(8 * prec);
    mpfr_set_str(v.re, pt.startRe, 10, MPFR_RNDN);
    SeedByItinerary(pt, v.re, 8 * prec);
    v.Reprec(prec);
  }
  Set(start, v);
  for (int iter = 0;; ++iter) {
    if (iter > 400) Fail(pt.name, "Newton's method does not converge");
    Evaluate(pt, v, julia, f, df, s, prec);
    Div(step, f, df, s);
    if (pt.real) mpfr_set_ui(step.im, 0, MPFR_RNDN);
    mpfr_sub(v.re, v.re, step.re, MPFR_RNDN);
    mpfr_sub(v.im, v.im, step.im, MPFR_RNDN);
    // Converged at this precision: the step is below the last few bits.
    mpfr_hypot(s.a, step.re, step.im, MPFR_RNDN);
    mpfr_hypot(s.b, v.re, v.im, MPFR_RNDN);
    const bool tiny = mpfr_zero_p(s.a) || mpfr_get_exp(s.a) < mpfr_get_exp(s.b) - prec + 12;
    if (tiny) {
      if (prec >= kTargetBits) break;
      prec = std::min<mpfr_prec_t>(2 * prec, kTargetBits);
      for (Complex* c : {&v, &f, &df, &step}) c->Reprec(prec);
      s.Reprec(prec);
    }
  }
  // The root stays near its start value (not some other root far away).
  mpfr_sub(s.a, v.re, start.re, MPFR_RNDN);
  mpfr_sub(s.b, v.im, start.im, MPFR_RNDN);
  mpfr_hypot(s.a, s.a, s.b, MPFR_RNDN);
  if (mpfr_cmp_d(s.a, 1e-3) > 0) Fail(pt.name, "Newton's method went to a root far away");
  if (pt.kind == Kind::kNucleus) ReportSize(pt, v, 2048);
}

// The exact digits: round toward zero so that the printed text is a prefix
// of the decimal expansion, then the sign, "0." or the leading digit and an
// exponent in the form the view texts read.
std::string Digits(mpfr_srcptr x) {
  if (mpfr_zero_p(x)) return "0";
  mpfr_exp_t e = 0;
  char* s = mpfr_get_str(nullptr, &e, 10, kPointDigits, x, MPFR_RNDZ);
  std::string digits(s);
  mpfr_free_str(s);
  std::string out;
  if (digits[0] == '-') {
    out = "-";
    digits.erase(0, 1);
  }
  // 0.d1d2d3... x 10^e: plainly for points of moderate size, else as
  // d1.d2d3...e(e-1)
  if (e >= 1 && e <= 4) {
    out += digits.substr(0, static_cast<std::size_t>(e)) + "." + digits.substr(static_cast<std::size_t>(e));
  } else if (e <= 0 && e > -8) {
    out += "0." + std::string(static_cast<std::size_t>(-e), '0') + digits;
  } else {
    out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(e - 1);
  }
  return out;
}

}  // namespace

int main() {
  for (const Point& pt : Points()) {
    Complex v(128);
    Find(pt, v);
    std::printf("%s %s %s\n", pt.name, Digits(v.re).c_str(), Digits(v.im).c_str());
    std::fflush(stdout);
  }
  return 0;
}

// The points of the deep test views and the polynomials whose roots they
// are, in MPFR: the tool find_points.cpp finds them by Newton's method and
// deep_points_test.cpp checks the stored digits.
#pragma once

#include <stdint.h>  // before mpfr.h: declares mpfr_get_uj and mpfr_set_uj
#include <mpfr.h>

#include <vector>

#include "engine/number/extended.h"
#include "tests/support/ext_literal.h"

namespace deeppoints {

inline constexpr int kPointDigits = 4100;
// Bits for kPointDigits digits and some to spare.
inline constexpr mpfr_prec_t kTargetBits = 13700;

// A complex number of MPFR values at one precision.
struct Complex {
  mpfr_t re, im;
  explicit Complex(mpfr_prec_t p) { mpfr_inits2(p, re, im, static_cast<mpfr_ptr>(nullptr)); }
  ~Complex() { mpfr_clears(re, im, static_cast<mpfr_ptr>(nullptr)); }
  Complex(const Complex&) = delete;
  Complex& operator=(const Complex&) = delete;
  // Changes the precision, keeping the value (rounded).
  void Reprec(mpfr_prec_t p) {
    mpfr_prec_round(re, p, MPFR_RNDN);
    mpfr_prec_round(im, p, MPFR_RNDN);
  }
};

// Scratch numbers for the complex operations.
struct Scratch {
  mpfr_t a, b, c, d;
  explicit Scratch(mpfr_prec_t p) { mpfr_inits2(p, a, b, c, d, static_cast<mpfr_ptr>(nullptr)); }
  ~Scratch() { mpfr_clears(a, b, c, d, static_cast<mpfr_ptr>(nullptr)); }
  void Reprec(mpfr_prec_t p) {
    for (mpfr_ptr v : {a, b, c, d}) mpfr_set_prec(v, p);
  }
};

// r = x * y (r may be x or y).
inline void Mul(Complex& r, const Complex& x, const Complex& y, Scratch& s) {
  mpfr_mul(s.a, x.re, y.re, MPFR_RNDN);
  mpfr_mul(s.b, x.im, y.im, MPFR_RNDN);
  mpfr_mul(s.c, x.re, y.im, MPFR_RNDN);
  mpfr_mul(s.d, x.im, y.re, MPFR_RNDN);
  mpfr_sub(r.re, s.a, s.b, MPFR_RNDN);
  mpfr_add(r.im, s.c, s.d, MPFR_RNDN);
}

// r = x / y (r may be x).
inline void Div(Complex& r, const Complex& x, const Complex& y, Scratch& s) {
  mpfr_sqr(s.a, y.re, MPFR_RNDN);
  mpfr_sqr(s.b, y.im, MPFR_RNDN);
  mpfr_add(s.d, s.a, s.b, MPFR_RNDN);  // |y|^2
  mpfr_mul(s.a, x.re, y.re, MPFR_RNDN);
  mpfr_mul(s.b, x.im, y.im, MPFR_RNDN);
  mpfr_add(s.a, s.a, s.b, MPFR_RNDN);
  mpfr_mul(s.b, x.im, y.re, MPFR_RNDN);
  mpfr_mul(s.c, x.re, y.im, MPFR_RNDN);
  mpfr_sub(s.b, s.b, s.c, MPFR_RNDN);
  mpfr_div(r.re, s.a, s.d, MPFR_RNDN);
  mpfr_div(r.im, s.b, s.d, MPFR_RNDN);
}

inline void Set(Complex& r, const Complex& x) {
  mpfr_set(r.re, x.re, MPFR_RNDN);
  mpfr_set(r.im, x.im, MPFR_RNDN);
}

// The kinds of root.
enum class Kind {
  kNucleus,      // f_c^period(0) = 0
  kPreperiodic,  // f_c^(pre + period)(0) = f_c^pre(0)
  kJuliaCycle,   // f_c^period(z) = z, c fixed
};

struct Point {
  const char* name;
  Kind kind;
  int pre;     // preperiod (kPreperiodic only)
  int period;
  const char* startRe;
  const char* startIm;
  bool real;   // on the real axis: the imaginary part stays 0
  // Julia points: the constant, the extended value nearest to these texts.
  const char* juliaRe = "0";
  const char* juliaIm = "0";
  // Nuclei on the real axis far from any start value a few digits close:
  // the start value is first refined by inverse iteration along the
  // itinerary of the critical orbit at startRe.
  bool seedByItinerary = false;
};

// The points of the deep test views.
inline const std::vector<Point>& Points() {
  static const std::vector<Point> p = {
      // Seahorse valley: spiral centres where the critical orbit lands on
      // the fixed point after 24 and 22 steps.
      {"spiral", Kind::kPreperiodic, 24, 1, "-0.775683768", "0.136467368", false},
      {"spiral-b", Kind::kPreperiodic, 22, 1, "-0.774672447", "0.137429292", false},
      // Real nuclei whose orbits follow those of -1.749 and -1.7491.
      {"nucleus-274", Kind::kNucleus, 0, 274, "-1.749", "0", true, "0", "0", true},
      {"nucleus-850", Kind::kNucleus, 0, 850, "-1.7491", "0", true, "0", "0", true},
      // A nucleus of a minibrot by the seahorse valley (from a start value
      // in its atom domain: the orbit there comes closest to 0 at step 8007).
      {"nucleus-8007", Kind::kNucleus, 0, 8007, "-0.743643887037158704752191506114774",
       "0.131825904205311970493132056385139", false},
      // The repelling fixed point of z^2 + c for c the extended number by
      // that nucleus (outside the set: its Julia set is dust, near which
      // orbits wander long).
      {"tails-alpha", Kind::kJuliaCycle, 0, 1, "-0.4989980597", "0.0659790592", false,
       "-0.7436438870371587", "0.1318259042053119"},
      // The rabbit: its repelling fixed point and a point of a repelling
      // 2-cycle of the same map.
      {"rabbit-alpha", Kind::kJuliaCycle, 0, 1, "-0.2763", "0.4797", false,
       "-0.1225611668766536", "0.7448617666197442"},
      {"rabbit-2cycle", Kind::kJuliaCycle, 0, 2, "-0.91622", "0.89480", false, "-0.1225611668766536",
       "0.7448617666197442"},
  };
  return p;
}

// F(v) and dF/dv for the point's polynomial, at the precision of `v`.
inline void Evaluate(const Point& pt, const Complex& v, const Complex& julia, Complex& f, Complex& df,
              Scratch& s, mpfr_prec_t prec) {
  Complex z(prec), dz(prec), zpre(prec), dzpre(prec), t(prec);
  if (pt.kind == Kind::kJuliaCycle) {
    Set(z, v);
    mpfr_set_ui(dz.re, 1, MPFR_RNDN);
    mpfr_set_ui(dz.im, 0, MPFR_RNDN);
  } else {
    mpfr_set_ui(z.re, 0, MPFR_RNDN);
    mpfr_set_ui(z.im, 0, MPFR_RNDN);
    mpfr_set_ui(dz.re, 0, MPFR_RNDN);
    mpfr_set_ui(dz.im, 0, MPFR_RNDN);
  }
  const int steps = pt.pre + pt.period;
  for (int n = 1; n <= steps; ++n) {
    // dz <- 2 z dz (+ 1 for the parameter), z <- z^2 + c
    Mul(t, z, dz, s);
    mpfr_mul_2ui(dz.re, t.re, 1, MPFR_RNDN);
    mpfr_mul_2ui(dz.im, t.im, 1, MPFR_RNDN);
    if (pt.kind != Kind::kJuliaCycle) mpfr_add_ui(dz.re, dz.re, 1, MPFR_RNDN);
    Mul(z, z, z, s);
    const Complex& c = pt.kind == Kind::kJuliaCycle ? julia : v;
    mpfr_add(z.re, z.re, c.re, MPFR_RNDN);
    mpfr_add(z.im, z.im, c.im, MPFR_RNDN);
    if (n == pt.pre) {
      Set(zpre, z);
      Set(dzpre, dz);
    }
  }
  Set(f, z);
  Set(df, dz);
  if (pt.kind == Kind::kPreperiodic) {
    mpfr_sub(f.re, f.re, zpre.re, MPFR_RNDN);
    mpfr_sub(f.im, f.im, zpre.im, MPFR_RNDN);
    mpfr_sub(df.re, df.re, dzpre.re, MPFR_RNDN);
    mpfr_sub(df.im, df.im, dzpre.im, MPFR_RNDN);
  } else if (pt.kind == Kind::kJuliaCycle) {
    mpfr_sub(f.re, f.re, v.re, MPFR_RNDN);
    mpfr_sub(f.im, f.im, v.im, MPFR_RNDN);
    mpfr_sub_ui(df.re, df.re, 1, MPFR_RNDN);
  }
}

}  // namespace deeppoints

// The deep test views: Mandelbrot and Julia views at widths from 1e-20 to
// 1e-4000, centred on points found by Newton's method (data/deep_points.txt,
// made by find_points.cpp) or near them, each picture holding many counts.
#pragma once

#include <stdint.h>  // before mpfr.h: declares mpfr_get_uj and mpfr_set_uj
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/deep/deepview.h"
#include "tests/support/ext_literal.h"

namespace deepviews {

struct TestView {
  const char* name;
  const char* point;  // the centre: a point of deep_points.txt
  const char* width;
  long maxCount;
  int size = 32;
  // Oracle counts stored by sorapika-deep-oracle (the deep views, whose
  // oracle takes minutes) rather than computed by the test.
  bool stored = false;
  // Cheap enough for the emulated cross build and ThreadSanitizer, where the
  // others are skipped.
  bool light = false;
  // The centre moved from the point by these fractions of the width.
  double shiftRe = 0, shiftIm = 0;
  // Julia sets: the constant (the extended values nearest to the texts).
  const char* juliaRe = nullptr;
  const char* juliaIm = nullptr;
  // The centre lies outside the set and its orbit, the reference, escapes
  // before those of at least a third of the pixels.
  bool centreEscapesFirst = false;
};

inline constexpr const char* kRabbitRe = "-0.1225611668766536";
inline constexpr const char* kRabbitIm = "0.7448617666197442";
// A constant by the nucleus of period 8007, outside the set.
inline constexpr const char* kTailsRe = "-0.7436438870371587";
inline constexpr const char* kTailsIm = "0.1318259042053119";

// Every view of the table.
inline const std::vector<TestView>& Views() {
  static const std::vector<TestView> v = {
      // Spirals of the seahorse valley: structure at every depth.
      {"Spiral20", "spiral", "1e-20", 5000},
      {"Spiral50", "spiral", "1e-50", 10000},
      {"Spiral100", "spiral", "1e-100", 20000, 32, true},
      {"Spiral300", "spiral", "1e-300", 40000, 32, true},
      // The deepest spiral at 16 x 16: its counts pass 60000.
      {"Spiral1000", "spiral", "1e-1000", 70000, 16, true},
      {"SpiralB50", "spiral-b", "1e-50", 2000, 32, false, true},
      {"SpiralB1000", "spiral-b", "1e-1000", 20000, 32, true},
      {"SpiralB4000", "spiral-b", "1e-4000", 50000, 32, true},
      // Real nuclei by -1.749: the picture around their minibrots and the
      // minibrot of period 274 itself.
      {"Nucleus274At20", "nucleus-274", "1e-20", 5000, 32, false, true},
      {"Nucleus274At50", "nucleus-274", "1e-50", 10000},
      {"Nucleus274Minibrot", "nucleus-274", "4e-90", 5000},
      {"Nucleus850At100", "nucleus-850", "1e-100", 10000},
      // By the minibrot of period 8007: long chaotic tails.
      {"Nucleus8007At20", "nucleus-8007", "1e-20", 50000},
      {"Nucleus8007Minibrot", "nucleus-8007", "1e-31", 100000, 32, true},
      // Beside that minibrot, small pictures whose chaotic tails outrun the
      // extended type: the error bound must send their wrong pixels to MPFR.
      {"Nucleus8007TailsSmall", "nucleus-8007", "1.25e-21", 10000, 8, true, true, 3, 2},
      {"Nucleus8007Tails21", "nucleus-8007", "2.5e-21", 10000, 16, true, false, 1.375, 1.5625},
      {"Nucleus8007Tails26", "nucleus-8007", "2.5e-26", 20000, 16, true, false, -1.3125, 1.4375},
      // A Julia set of dust by that nucleus, about its repelling fixed point.
      {"TailsAlphaJulia21", "tails-alpha", "1.25e-21", 10000, 8, true, true, 2.5, 1.5, kTailsRe,
       kTailsIm},
      {"TailsAlphaJulia31", "tails-alpha", "2.5e-31", 12000, 16, true, false, -0.5, -0.5, kTailsRe,
       kTailsIm},
      // The rabbit Julia set about its repelling fixed point and 2-cycle.
      {"RabbitAlpha20", "rabbit-alpha", "1e-20", 3000, 32, false, false, 0, 0, kRabbitRe, kRabbitIm},
      {"Rabbit2Cycle50", "rabbit-2cycle", "1e-50", 1000, 32, false, true, 0, 0, kRabbitRe, kRabbitIm},
      {"Rabbit2Cycle100", "rabbit-2cycle", "1e-100", 2000, 32, false, false, 0, 0, kRabbitRe,
       kRabbitIm},
      {"Rabbit2Cycle300", "rabbit-2cycle", "1e-300", 10000, 32, true, false, 0, 0, kRabbitRe,
       kRabbitIm},
      {"Rabbit2Cycle1000", "rabbit-2cycle", "1e-1000", 20000, 32, true, false, 0, 0, kRabbitRe,
       kRabbitIm},
      {"Rabbit2Cycle4000", "rabbit-2cycle", "1e-4000", 15000, 32, true, false, 0, 0, kRabbitRe,
       kRabbitIm},
      // Rebasing and glitches: centres outside the set whose reference
      // escapes before many pixels (most of them in the Julia view); a
      // nucleus off centre, where pixels pass close to 0; a real centre
      // beside a real nucleus.
      {"OffMinibrot274", "nucleus-274", "4e-90", 5000, 32, false, false, 0.3, 0.3, nullptr, nullptr,
       true},
      {"RabbitOffAlpha20", "rabbit-alpha", "1e-20", 3000, 32, false, false, -0.29, 0.33, kRabbitRe,
       kRabbitIm, true},
      {"NucleusOffCentre50", "nucleus-274", "1e-50", 2000, 32, false, false, 0.31, 0.17},
      {"RealBesideNucleus100", "nucleus-850", "1e-100", 5000, 32, false, false, 0.4, 0},
  };
  return v;
}

// The points of deep_points.txt: name -> (re, im) texts.
inline const std::map<std::string, std::pair<std::string, std::string>>& Points() {
  static const auto points = [] {
    std::map<std::string, std::pair<std::string, std::string>> m;
    std::ifstream in(SORAPIKA_DEEP_DATA "/deep_points.txt");
    std::string name, re, im;
    while (in >> name >> re >> im) m[name] = {re, im};
    if (m.empty()) {
      std::fprintf(stderr, "no points in %s\n", SORAPIKA_DEEP_DATA "/deep_points.txt");
      std::abort();
    }
    return m;
  }();
  return points;
}

// The decimal places a centre needs at `width` for a picture of at most 64
// pixels: down to a pixel's 2^-80.
inline int CentrePlaces(const char* width) {
  return static_cast<int>(std::ceil(-std::log10(std::strtod(width, nullptr)))) + 30;
}

// `text` (fixed notation) cut after `places` decimal places.
inline std::string Cut(const std::string& text, int places) {
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos || text.size() <= dot + 1 + static_cast<std::size_t>(places))
    return text;
  return text.substr(0, dot + 1 + static_cast<std::size_t>(places));
}

// `text` + shift * width, written with `places` decimal places (the shift
// is a double: its binary value, exactly, times the width).
inline std::string Shifted(const std::string& text, double shift, const char* width, int places) {
  if (shift == 0) return Cut(text, places);
  const mpfr_prec_t prec = static_cast<mpfr_prec_t>(places * 3.33) + 128;
  mpfr_t v, w;
  mpfr_inits2(prec, v, w, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_str(v, text.c_str(), 10, MPFR_RNDN);
  mpfr_set_str(w, width, 10, MPFR_RNDN);
  mpfr_mul_d(w, w, shift, MPFR_RNDN);
  mpfr_add(v, v, w, MPFR_RNDN);
  char* s = nullptr;
  mpfr_asprintf(&s, "%.*Rf", places, v);
  std::string out(s);
  mpfr_free_str(s);
  mpfr_clears(v, w, static_cast<mpfr_ptr>(nullptr));
  return out;
}

// The DeepView of a test view.
inline DeepView ViewOf(const TestView& t) {
  const auto& point = Points().at(t.point);
  const int places = CentrePlaces(t.width);
  DeepView v;
  v.mandel = t.juliaRe == nullptr;
  if (!v.mandel) {
    v.juliaRe = extlit::Parse(t.juliaRe);
    v.juliaIm = extlit::Parse(t.juliaIm);
  }
  v.centreRe = Shifted(point.first, t.shiftRe, t.width, places);
  v.centreIm = Shifted(point.second, t.shiftIm, t.width, places);
  v.width = t.width;
  v.maxCount = t.maxCount;
  return v;
}

// Stored oracle counts: "name n P undecided" then n rows of n counts from
// the top row down, -1 for an undecided pixel.
struct StoredGrid {
  int n = 0;
  long prec = 0;
  std::vector<std::int32_t> counts;  // [r * n + x]
};

inline std::map<std::string, StoredGrid> ReadStoredGrids(const std::string& file) {
  std::map<std::string, StoredGrid> m;
  std::ifstream in(file);
  std::string name;
  long undecided = 0;
  StoredGrid g;
  while (in >> name >> g.n >> g.prec >> undecided) {
    g.counts.assign(static_cast<std::size_t>(g.n) * g.n, 0);
    for (int r = g.n - 1; r >= 0; --r)
      for (int x = 0; x < g.n; ++x) in >> g.counts[static_cast<std::size_t>(r) * g.n + x];
    m[name] = g;
  }
  return m;
}

}  // namespace deepviews

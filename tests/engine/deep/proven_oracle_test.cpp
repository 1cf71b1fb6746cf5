// The rigorous oracle itself: exact rational iteration on small M, the counts
// known by hand, the stored proven counts, and unproven (never wrong) counts
// when its caps are too small.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/deep/proven_views.h"

namespace {

using provenoracle::Caps;
using provenoracle::kUnproven;
using provenoracle::Problem;
using provenoracle::Prover;
using provenoracle::ProvenGrid;

TEST(ProvenOracle, ReadsDecimalsExactly) {
  struct Case {
    const char* text;
    const char* value;  // as GMP writes a rational
  };
  const Case cases[] = {
      {"1.2", "6/5"},      {"-2", "-2"},           {"1e-3", "1/1000"}, {"+0.5e-2", "1/200"},
      {"3.", "3"},         {".25", "1/4"},         {"-1.6E1", "-16"},  {"0", "0"},
      {"12.5e+1", "125"},  {"-0.000", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(provenoracle::ExactDecimal(c.text).get_str(), c.value) << c.text;
  for (const char* bad : {"", "-", ".", "1e", "1e+", "1.2.3", "0x10", "1 ", "e5", "nan"})
    EXPECT_THROW(provenoracle::ExactDecimal(bad), std::invalid_argument) << bad;
}

Problem Make(bool mandel, const char* re, const char* im, const char* width, long m, int n,
             double juliaRe = 0, double juliaIm = 0) {
  return provenviews::ProblemOf({"", mandel, re, im, width, m, n, juliaRe, juliaIm});
}

TEST(ProvenOracle, PixelPointsAreTheCornerPlusWholePitches) {
  // Pixel (x, r) is corner + (x, r) pitch, corner = centre - (width / 2)(1 + i),
  // pitch = width / n: pixel n / 2 is the centre itself.
  for (int n : {1, 2, 17, 24}) {
    const Problem p = Make(true, "1.2", "-1.6", "1e-100", 10, n);
    const mpq_class pitch = p.width / n;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(provenoracle::Coordinate(p, p.centreRe, i), p.centreRe - p.width / 2 + i * pitch) << n << " " << i;
      EXPECT_EQ(provenoracle::Coordinate(p, p.centreIm, i), p.centreIm - p.width / 2 + i * pitch) << n << " " << i;
    }
    if (n % 2 == 0) {
      EXPECT_EQ(provenoracle::Coordinate(p, p.centreRe, n / 2), mpq_class(6, 5));
    }
  }
}

// The rule in exact rationals, step by step as it is written.
std::int32_t RationalCount(const Problem& p, int x, int r) {
  mpq_class zr = 0, zi = 0, cr = p.juliaRe, ci = p.juliaIm;
  const mpq_class px = provenoracle::Coordinate(p, p.centreRe, x);
  const mpq_class py = provenoracle::Coordinate(p, p.centreIm, r);
  if (p.mandel) {
    cr = px;
    ci = py;
  } else {
    zr = px;
    zi = py;
  }
  for (long count = 1;;) {
    const mpq_class nr = zr * zr - zi * zi + cr;
    zi = 2 * zr * zi + ci;
    zr = nr;
    ++count;
    if (count == p.maxCount) return static_cast<std::int32_t>(count);
    if (zr * zr + zi * zi > 4) return static_cast<std::int32_t>(count);
  }
}

// Views with M small enough for exact rationals on every pixel: ties, lines
// through 2 and the tip, Julia sets by 0, and shallow views with many counts.
std::vector<Problem> SmallViews() {
  return {
      Make(true, "-2", "0", "1e-30", 6, 8),         Make(true, "2", "0", "1e-20", 5, 8),
      Make(true, "0", "2", "1e-20", 4, 8),          Make(true, "1.2", "1.6", "1e-30", 6, 8),
      Make(true, "1.2", "1.6", "1e-3", 7, 10),      Make(true, "0", "0", "4.4", 7, 12),
      Make(true, "-0.5", "0", "3.2", 6, 12),        Make(false, "0", "0", "3", 7, 12, 0, 1),
      Make(false, "0", "0", "2.5", 6, 12, -0.125, 0.75), Make(false, "0", "0", "1e-3", 6, 9, -2, 0),
      Make(true, "-2", "0", "1e-30", 2, 4),
  };
}

TEST(ProvenOracle, EqualsExactRationalsOnSmallM) {
  for (const Problem& p : SmallViews()) {
    const std::vector<std::int32_t> g = ProvenGrid(p);
    std::vector<std::int32_t> distinct;
    for (int r = 0; r < p.n; ++r)
      for (int x = 0; x < p.n; ++x) {
        const std::int32_t want = RationalCount(p, x, r);
        EXPECT_EQ(g[static_cast<std::size_t>(r) * p.n + x], want)
            << p.centreRe << " " << p.centreIm << " width " << p.width << " M " << p.maxCount << " (" << x
            << ", " << r << ")";
        distinct.push_back(want);
      }
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // Each view is of use only with more than one count in it (M = 2 has one).
    if (p.maxCount > 2) {
      EXPECT_GT(distinct.size(), 1u) << p.centreRe << " " << p.centreIm << " width " << p.width;
    }
  }
}

TEST(ProvenOracle, IntervalsAloneEqualExactRationalsOrLeaveUnproven) {
  // Without rationals, the intervals settle every pixel but the ties, and
  // leave those unproven.
  Caps noRationals;
  noRationals.maxRationalBits = 0;
  long unproven = 0;
  for (const Problem& p : SmallViews()) {
    const std::vector<std::int32_t> g = ProvenGrid(p, noRationals);
    for (int r = 0; r < p.n; ++r)
      for (int x = 0; x < p.n; ++x) {
        const std::int32_t c = g[static_cast<std::size_t>(r) * p.n + x];
        if (c == kUnproven) ++unproven;
        else EXPECT_EQ(c, RationalCount(p, x, r)) << p.centreRe << " " << p.centreIm << " (" << x << ", " << r << ")";
      }
  }
  // The tie 1.2 + 1.6i is a middle pixel twice (n = 8 and 10).
  EXPECT_GE(unproven, 2);
}

std::vector<std::int32_t> GridOf(const char* name, Caps caps = {}) {
  const provenviews::ProvenView* v = provenviews::Find(name);
  EXPECT_NE(v, nullptr) << name;
  return ProvenGrid(provenviews::ProblemOf(*v), caps);
}

TEST(ProvenOracle, TipColumnEscapesAtTheFirstStep) {
  // Re c = -2 exactly in column 12 of 24: |c|^2 = 4 + (Im c)^2 > 4, count 2;
  // its middle pixel is -2 itself, in the set. Beside it no pixel escapes so
  // soon.
  const int n = 24;
  for (const char* name : {"TipM3", "TipM50"}) {
    const std::vector<std::int32_t> g = GridOf(name);
    const long m = provenviews::Find(name)->maxCount;
    for (int r = 0; r < n; ++r) {
      EXPECT_EQ(g[static_cast<std::size_t>(r) * n + 12], r == 12 ? m : 2) << name << " row " << r;
      if (m > 3) {
        EXPECT_GT(g[static_cast<std::size_t>(r) * n + 13], 2) << name << " row " << r;
      }
    }
    EXPECT_EQ(std::count(g.begin(), g.end(), kUnproven), 0) << name;
  }
}

TEST(ProvenOracle, JuliaOfIAtZeroWidth1e100Counts535To551) {
  const std::vector<std::int32_t> g = GridOf("JuliaI100");
  EXPECT_EQ(std::count(g.begin(), g.end(), kUnproven), 0);
  EXPECT_EQ(*std::min_element(g.begin(), g.end()), 535);
  EXPECT_EQ(*std::max_element(g.begin(), g.end()), 551);
}

TEST(ProvenOracle, TieAt1Point2Plus1Point6i) {
  // |c|^2 = 4 exactly at the middle pixel: no escape at the first step,
  // count 3. Along the tangent, offsets k (4, -3) pitches, |c|^2 - 4 =
  // 25 k^2 pitch^2 > 0: count 2. Just inside the circle, 3.
  const provenviews::ProvenView* v = provenviews::Find("Tie100");
  ASSERT_NE(v, nullptr);
  const Problem p = provenviews::ProblemOf(*v);
  Prover prover(p);
  const provenoracle::Proof middle = prover.Prove(12, 12);
  EXPECT_EQ(middle.count, 3);
  EXPECT_GT(middle.rationalSteps, 0);  // no interval separates a tie
  for (int k : {-2, -1, 1, 2}) EXPECT_EQ(prover.Prove(12 + 4 * k, 12 - 3 * k).count, 2) << k;
  EXPECT_EQ(prover.Prove(11, 12).count, 3);  // inside the circle: left of the middle
  EXPECT_EQ(prover.Prove(13, 12).count, 2);  // outside: right of it
  const std::vector<std::int32_t> g = ProvenGrid(p);
  EXPECT_EQ(std::count(g.begin(), g.end(), kUnproven), 0);
}

// The stored file's blocks by view name.
std::map<std::string, std::string> StoredBlocks() {
  std::ifstream in(SORAPIKA_DEEP_DATA "/proven_counts.txt");
  EXPECT_TRUE(in) << "data/proven_counts.txt";
  std::map<std::string, std::string> blocks;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream head(line);
    std::string name;
    int n = 0;
    head >> name >> n;
    std::string block = line + "\n";
    for (int r = 0; r < n && std::getline(in, line); ++r) block += line + "\n";
    blocks[name] = block;
  }
  return blocks;
}

TEST(ProvenOracle, StoredCountsAreTheTablesAllProven) {
  const std::map<std::string, std::string> blocks = StoredBlocks();
  for (const provenviews::ProvenView& v : provenviews::Views()) {
    const auto it = blocks.find(v.name);
    ASSERT_NE(it, blocks.end()) << v.name << " is not stored";
    // "NAME n 0": every pixel proven.
    EXPECT_EQ(it->second.substr(0, it->second.find('\n')), std::string(v.name) + " " + std::to_string(v.n) + " 0");
    const std::vector<std::int32_t> g = ProvenGrid(provenviews::ProblemOf(v));
    EXPECT_EQ(provenviews::CountsText(v, g), it->second) << v.name;
  }
  EXPECT_EQ(blocks.size(), provenviews::Views().size());
}

TEST(ProvenOracle, TinyCapsLeavePixelsUnprovenNeverWrong) {
  struct Case {
    const char* view;
    Caps caps;
  };
  Caps noDoubling;  // the start precision of JuliaMinusTwo100 only
  noDoubling.maxBits = 405;
  noDoubling.maxRationalBits = 1 << 12;
  Caps littleWork;
  littleWork.maxWork = 200.0 * 30;
  Caps noDoublingNoRationals = noDoubling;
  noDoublingNoRationals.maxRationalBits = 0;
  const Case cases[] = {{"JuliaMinusTwo100", noDoubling}, {"TipM50", littleWork}, {"Tie30", noDoublingNoRationals}};
  for (const Case& c : cases) {
    const std::vector<std::int32_t> full = GridOf(c.view);
    const std::vector<std::int32_t> capped = GridOf(c.view, c.caps);
    long unproven = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
      ASSERT_NE(full[i], kUnproven) << c.view;
      if (capped[i] == kUnproven) ++unproven;
      else EXPECT_EQ(capped[i], full[i]) << c.view << " pixel " << i;
    }
    EXPECT_GT(unproven, 0) << c.view;
    EXPECT_LT(unproven, static_cast<long>(full.size())) << c.view;
  }
}

}  // namespace

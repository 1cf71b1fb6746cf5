// DeepPicture against the MPFR oracle on the table of deep views: every
// pixel the oracle decides (the same count at P and at P + 64 bits) has the
// oracle's count, with one thread and with all of them, and the whole
// picture is the one the x87 build stored, with either extended type. The
// oracle runs live on the shallower views; the deeper views' oracle counts
// were stored by sorapika-deep-oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/deep/deepview.h"
#include "tests/engine/deep/deep_oracle.h"
#include "tests/engine/deep/deep_picture_digest.h"
#include "tests/engine/deep/deep_views.h"
#include "tests/support/deeppolicy.h"

namespace deepviews {
void PrintTo(const TestView& v, std::ostream* os) { *os << v.name; }
}  // namespace deepviews

namespace {

using deepviews::TestView;

#ifdef SORAPIKA_DEEP_LIGHT
constexpr bool kLightOnly = true;
#else
constexpr bool kLightOnly = false;
#endif

const std::string kData = SORAPIKA_DEEP_DATA;

std::map<std::string, std::string> StoredDigests() {
  std::ifstream in(kData + "/deep_picture_digests.txt");
  std::map<std::string, std::string> m;
  std::string name, value;
  while (in >> name >> value) m[name] = value;
  return m;
}

// The oracle's decided counts of a view: stored or computed now.
std::vector<std::int32_t> OracleCounts(const TestView& t, const DeepView& view) {
  if (!t.stored) return deeporacle::DecidedGrid(view, t.size);
  static const std::map<std::string, deepviews::StoredGrid> stored =
      deepviews::ReadStoredGrids(kData + "/deep_oracle_counts.txt");
  const auto it = stored.find(t.name);
  if (it == stored.end()) {
    ADD_FAILURE() << "no stored oracle counts for " << t.name;
    return {};
  }
  // Counts stored for another picture or precision prove nothing here.
  EXPECT_EQ(it->second.n, t.size);
  EXPECT_EQ(it->second.prec, DeepPrecision(view, t.size)) << "stored at another precision";
  return it->second.counts;
}

unsigned AllThreads() { return std::max(2u, std::thread::hardware_concurrency()); }

class DeepViews : public ::testing::TestWithParam<TestView> {};

TEST_P(DeepViews, DecidedPixelsAreTheOraclesOnAnyThreads) {
  const TestView& t = GetParam();
  if (kLightOnly && !t.light) GTEST_SKIP() << "a heavy view: run in the native builds";
  SetExtendedPrecisionMode();
  const DeepView view = deepviews::ViewOf(t);
  const std::vector<std::int32_t> oracle = OracleCounts(t, view);
  ASSERT_EQ(oracle.size(), static_cast<std::size_t>(t.size) * t.size);
  if (t.centreEscapesFirst) {
    // Pixel (n/2, n/2) is the centre itself.
    const std::int32_t centre = oracle[static_cast<std::size_t>(t.size / 2) * t.size + t.size / 2];
    ASSERT_NE(centre, deeporacle::kUndecided);
    EXPECT_LT(centre, t.maxCount);
    EXPECT_GE(std::count_if(oracle.begin(), oracle.end(), [&](std::int32_t c) { return c > centre; }),
              t.size * t.size / 3)
        << "the reference outlives too many pixels for this view";
  }

  // All threads for the whole picture; one thread, this one, for a few of
  // its rows again (the same counts), and both split into pieces of rows.
  const DeepPicture picture(view, t.size);
  const std::vector<std::int32_t> all = deepdigest::PictureCounts(picture, AllThreads());
  for (const int r : {0, t.size / 3, t.size / 2, t.size - 1}) {
    std::vector<std::int32_t> row(static_cast<std::size_t>(t.size));
    const int split = t.size / 2 + 1;
    picture.Row(r, split, t.size, row.data() + split);
    picture.Row(r, 0, split, row.data());
    const auto begin = all.begin() + static_cast<std::ptrdiff_t>(r) * t.size;
    EXPECT_TRUE(std::equal(row.begin(), row.end(), begin)) << "row " << r << " on one thread";
  }

  long undecided = 0, wrong = 0;
  for (int r = 0; r < t.size; ++r) {
    for (int x = 0; x < t.size; ++x) {
      const std::size_t i = static_cast<std::size_t>(r) * t.size + x;
      ASSERT_GE(all[i], 2);
      ASSERT_LE(all[i], t.maxCount);
      if (oracle[i] == deeporacle::kUndecided) {
        ++undecided;
      } else if (all[i] != oracle[i]) {
        if (++wrong <= 10)
          ADD_FAILURE() << "pixel (" << x << ", " << r << "): " << all[i] << ", the oracle "
                        << oracle[i];
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels unlike the oracle's";
  // A view that tests little would pass too easily: few undecided pixels,
  // many different counts.
  EXPECT_LT(undecided, t.size * t.size / 16);
  std::vector<std::int32_t> distinct(oracle);
  std::sort(distinct.begin(), distinct.end());
  EXPECT_GE(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), 10);
  // Statistics of the whole picture and the rows computed again.
  const DeepPicture::Stats stats = picture.Statistics();
  std::printf("[ %-21s] P %ld, undecided %ld of %d, rebases %llu, precise path %llu\n", t.name,
              picture.Precision(), undecided, t.size * t.size,
              static_cast<unsigned long long>(stats.rebases),
              static_cast<unsigned long long>(stats.precise));
  RecordProperty("undecided", static_cast<int>(undecided));

  // The counts of the x87 build, bit for bit, undecided pixels included.
  const std::map<std::string, std::string> digests = StoredDigests();
  const auto it = digests.find(t.name);
  ASSERT_NE(it, digests.end()) << "no stored digest for " << t.name;
  EXPECT_EQ(deepdigest::Digest(all), it->second)
      << "counts unlike the x87 build's (stored by sorapika-deep-oracle digests)";
}

INSTANTIATE_TEST_SUITE_P(Table, DeepViews, ::testing::ValuesIn(deepviews::Views()),
                         [](const auto& info) { return std::string(info.param.name); });

// The error bound at work, on views whose chaotic tails outrun the extended
// type. Both pictures are computed on all threads: as they are, and with
// every pixel trusted (a switch for tests), which sends no pixel to MPFR.
// A pixel whose counts differ is computed again on its own, where the
// precise path's count tells whether the bound sent it to MPFR: it must
// have, since the switch changes nothing else. With the bound every decided
// pixel is the oracle's; trusted, at least one is not: so these views fail
// if the bound stops catching them.
struct BoundCase {
  const char* view;
  bool portable;  // the portable steps, or the build's fastest
};

void PrintTo(const BoundCase& c, std::ostream* os) {
  *os << c.view << (c.portable ? " portable" : " fastest");
}

const TestView& ViewNamed(const std::string& name) {
  for (const TestView& t : deepviews::Views())
    if (name == t.name) return t;
  ADD_FAILURE() << "no view " << name;
  return deepviews::Views().front();
}

class DeepBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(DeepBound, SendsEveryPixelItCannotVouchForToMpfr) {
  const BoundCase& c = GetParam();
  const TestView& t = ViewNamed(c.view);
  if (kLightOnly && !t.light) GTEST_SKIP() << "a heavy view: run in the native builds";
  if (c.portable && !DeepPicture::AssemblySteps())
    GTEST_SKIP() << "the build's only steps are the portable ones";
  SetExtendedPrecisionMode();
  const DeepView view = deepviews::ViewOf(t);
  const std::vector<std::int32_t> oracle = OracleCounts(t, view);
  ASSERT_EQ(oracle.size(), static_cast<std::size_t>(t.size) * t.size);

  const std::unique_ptr<DeepPicture> boundedPicture =
      c.portable ? deeptest::PortablePicture(view, t.size) : std::make_unique<DeepPicture>(view, t.size);
  const DeepPicture& bounded = *boundedPicture;
  const std::unique_ptr<DeepPicture> trustedPicture = deeptest::TrustingPicture(view, t.size, c.portable);
  const DeepPicture& trusted = *trustedPicture;
  const std::vector<std::int32_t> b = deepdigest::PictureCounts(bounded, AllThreads());
  const std::vector<std::int32_t> u = deepdigest::PictureCounts(trusted, AllThreads());
  const std::uint64_t flagged = bounded.Statistics().precise;
  EXPECT_EQ(trusted.Statistics().precise, 0u) << "pixels sent to MPFR with every pixel trusted";

  long wrongTrusted = 0;
  for (int r = 0; r < t.size; ++r) {
    for (int x = 0; x < t.size; ++x) {
      const std::size_t i = static_cast<std::size_t>(r) * t.size + x;
      const bool decided = oracle[i] != deeporacle::kUndecided;
      if (decided && b[i] != oracle[i])
        ADD_FAILURE() << "pixel (" << x << ", " << r << "): " << b[i] << ", the oracle " << oracle[i];
      if (decided && u[i] != oracle[i]) ++wrongTrusted;
      if (u[i] == b[i]) continue;
      const std::uint64_t before = bounded.Statistics().precise;
      std::int32_t again = 0;
      bounded.Row(r, x, x + 1, &again);
      EXPECT_EQ(again, b[i]) << "pixel (" << x << ", " << r << ") on its own";
      EXPECT_EQ(bounded.Statistics().precise, before + 1)
          << "pixel (" << x << ", " << r << "): " << u[i] << " when trusted, " << b[i]
          << " with the bound (the oracle " << oracle[i] << "), not sent to MPFR";
    }
  }
  EXPECT_GE(wrongTrusted, 1) << "no pixel needs the bound here: the view no longer tests it";
  std::printf("[ %-21s] %s steps: %llu of %d pixels sent to MPFR, %ld wrong when trusted\n",
              t.name, c.portable ? "portable" : "fastest", static_cast<unsigned long long>(flagged),
              t.size * t.size, wrongTrusted);
}

INSTANTIATE_TEST_SUITE_P(Tails, DeepBound,
                         ::testing::Values(BoundCase{"Nucleus8007TailsSmall", false},
                                           BoundCase{"Nucleus8007TailsSmall", true},
                                           BoundCase{"Nucleus8007Tails21", false},
                                           BoundCase{"Nucleus8007Tails21", true},
                                           BoundCase{"TailsAlphaJulia21", false},
                                           BoundCase{"TailsAlphaJulia21", true},
                                           BoundCase{"TailsAlphaJulia31", false}),
                         [](const auto& info) {
                           return std::string(info.param.view) +
                                  (info.param.portable ? "Portable" : "Fastest");
                         });

// The precise path: the count of a pixel computed directly, as for a pixel
// that the error bound sends there, is the oracle's wherever it decides. On
// the live views (the stored ones need minutes of MPFR), at pixels spread
// over the picture, its centre and its corners.
class DeepDirect : public ::testing::TestWithParam<TestView> {};

TEST_P(DeepDirect, DirectCountIsTheOracles) {
  const TestView& t = GetParam();
  if (kLightOnly && !t.light) GTEST_SKIP() << "a heavy view: run in the native builds";
  const DeepView view = deepviews::ViewOf(t);
  const DeepPicture picture(view, t.size);
  const long prec = DeepPrecision(view, t.size);
  deeporacle::Oracle low(view, t.size, prec), high(view, t.size, prec + 64);
  const int last = t.size - 1;
  std::vector<std::pair<int, int>> pixels = {{0, 0}, {last, 0}, {0, last}, {last, last},
                                             {t.size / 2, t.size / 2}};
  for (int k = 0; k < 8; ++k) pixels.push_back({(k * 13 + 5) % t.size, (k * 7 + 3) % t.size});
  int decided = 0;
  for (const auto& [x, r] : pixels) {
    const std::int32_t a = low.Count(x, r);
    if (a != high.Count(x, r)) continue;
    ++decided;
    EXPECT_EQ(picture.DirectCount(x, r), a) << "pixel (" << x << ", " << r << ")";
  }
  EXPECT_GE(decided, static_cast<int>(pixels.size()) - 2);
}

std::vector<TestView> LiveViews() {
  std::vector<TestView> v;
  for (const TestView& t : deepviews::Views())
    if (!t.stored) v.push_back(t);
  return v;
}

INSTANTIATE_TEST_SUITE_P(Live, DeepDirect, ::testing::ValuesIn(LiveViews()),
                         [](const auto& info) { return std::string(info.param.name); });

// The stored oracle counts are the oracle's: a few pixels of every stored
// view that is cheap to recompute (below 2000 bits), at P and P + 64.
TEST(DeepStoredCounts, AreTheLiveOracles) {
  if (kLightOnly) GTEST_SKIP() << "MPFR at these precisions: run in the native builds";
  const auto stored = deepviews::ReadStoredGrids(kData + "/deep_oracle_counts.txt");
  int checked = 0;
  for (const TestView& t : deepviews::Views()) {
    if (!t.stored) continue;
    const DeepView view = deepviews::ViewOf(t);
    const long prec = DeepPrecision(view, t.size);
    if (prec > 2000) continue;
    const auto it = stored.find(t.name);
    ASSERT_NE(it, stored.end()) << t.name;
    deeporacle::Oracle low(view, t.size, prec), high(view, t.size, prec + 64);
    for (int k = 0; k < 4; ++k) {
      const int x = (k * 11 + 2) % t.size, r = (k * 5 + 9) % t.size;
      const std::int32_t a = low.Count(x, r), b = high.Count(x, r);
      const std::int32_t expected = a == b ? a : deeporacle::kUndecided;
      EXPECT_EQ(it->second.counts[static_cast<std::size_t>(r) * t.size + x], expected)
          << t.name << " pixel (" << x << ", " << r << ")";
      ++checked;
    }
  }
  EXPECT_GE(checked, 8);
}

}  // namespace

// A picture that is abandoned ends its reference orbits where they stand.
// The orbits here never escape and are made long by construction: M =
// 10^7 points at the precision of a width of 1e-300 (over a thousand bits),
// whose values stay far from zero (the centre of the main cardioid; the
// orbit of 0.1 under c = -0.1, which tends to a fixed point), seconds of
// MPFR steps; once stopped, each is complete at far fewer points, and
// ReferenceLength, which waits for the whole orbit, returns. Julia sets
// stop their second orbit too.
TEST(DeepStopReference, EndsTheOrbitsWhereTheyStand) {
  for (const bool mandel : {true, false}) {
    DeepView view;
    view.mandel = mandel;
    view.centreRe = mandel ? "-0.1" : "0.1";
    view.centreIm = "0";
    view.juliaRe = mandel ? Extended(0) : Extended(-0.1);
    view.width = "1e-300";
    view.maxCount = kDeepMaxCount;
    SetExtendedPrecisionMode();
    const DeepPicture picture(view, 16);
    picture.StopReference();
    EXPECT_LT(picture.ReferenceLength(), kDeepMaxCount) << (mandel ? "Mandelbrot" : "Julia");
  }
}

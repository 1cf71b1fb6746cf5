// The escape counts against an independent oracle: the same rule evaluated
// with MPFR at a 64-bit significand and the extended format's exponent range,
// every operation rounded to nearest-even and subnormalized, over full grids.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/escape.h"
#include "engine/rowpipeline.h"

namespace {

// One thread's working numbers.
class Oracle {
 public:
  Oracle() {
    // The extended format: normal exponents -16382..16383 and subnormals down
    // to 2^-16445, in MPFR's convention of a significand in [0.5, 1).
    mpfr_set_emin(-16444);
    mpfr_set_emax(16384);
    for (mpfr_ptr v : All()) mpfr_init2(v, 64);
  }
  ~Oracle() {
    for (mpfr_ptr v : All()) mpfr_clear(v);
  }
  Oracle(const Oracle&) = delete;
  Oracle& operator=(const Oracle&) = delete;

  // The count of pixel (x, r): the rule as it is written, step by step.
  int Count(int x, int r, const TDrawParam& p) {
    Set(pitch_, p.range);
    mpfr_set_str(t1_, "0.0025", 10, MPFR_RNDN);  // the nearest 64-bit value
    Mul(pitch_, pitch_, t1_);

    mpfr_set_si(t1_, x, MPFR_RNDN);
    Mul(t1_, t1_, pitch_);
    Set(t2_, p.kaisiR);
    Add(pr_, t1_, t2_);
    mpfr_set_si(t1_, r, MPFR_RNDN);
    Mul(t1_, t1_, pitch_);
    Set(t2_, p.kaisiI);
    Add(pi_, t1_, t2_);

    if (p.mandel) {
      mpfr_set_zero(zr_, 1);
      mpfr_set_zero(zi_, 1);
      mpfr_set(cr_, pr_, MPFR_RNDN);
      mpfr_set(ci_, pi_, MPFR_RNDN);
    } else {
      mpfr_set(zr_, pr_, MPFR_RNDN);
      mpfr_set(zi_, pi_, MPFR_RNDN);
      Set(cr_, p.kasanR);
      Set(ci_, p.kasanI);
    }
    for (int n = 1;;) {
      // new zr = ((zr * zr) - (zi * zi)) + cr; new zi = ((zr * zi) * 2) + ci
      Mul(t1_, zr_, zr_);
      Mul(t2_, zi_, zi_);
      Sub(t1_, t1_, t2_);
      Add(t1_, t1_, cr_);
      Mul(t2_, zr_, zi_);
      mpfr_mul_2ui(t2_, t2_, 1, MPFR_RNDN);
      Add(zi_, t2_, ci_);
      mpfr_set(zr_, t1_, MPFR_RNDN);
      ++n;
      if (n == 600) return 600;
      Mul(t1_, zr_, zr_);
      Mul(t2_, zi_, zi_);
      Add(m_, t1_, t2_);
      if (mpfr_nan_p(m_) || mpfr_cmp_si(m_, 4) > 0) return n;
    }
  }

 private:
  std::vector<mpfr_ptr> All() { return {pitch_, pr_, pi_, zr_, zi_, cr_, ci_, t1_, t2_, m_}; }
  static void Set(mpfr_ptr d, long double v) { mpfr_set_ld(d, v, MPFR_RNDN); }
  static void Mul(mpfr_ptr d, mpfr_srcptr a, mpfr_srcptr b) {
    mpfr_subnormalize(d, mpfr_mul(d, a, b, MPFR_RNDN), MPFR_RNDN);
  }
  static void Add(mpfr_ptr d, mpfr_srcptr a, mpfr_srcptr b) {
    mpfr_subnormalize(d, mpfr_add(d, a, b, MPFR_RNDN), MPFR_RNDN);
  }
  static void Sub(mpfr_ptr d, mpfr_srcptr a, mpfr_srcptr b) {
    mpfr_subnormalize(d, mpfr_sub(d, a, b, MPFR_RNDN), MPFR_RNDN);
  }
  mpfr_t pitch_, pr_, pi_, zr_, zi_, cr_, ci_, t1_, t2_, m_;
};

// The oracle's grid of a view, [x * 400 + r], computed on all cores.
std::vector<int> OracleGrid(const TDrawParam& p) {
  std::vector<int> grid(kPictureSize * kPictureSize);
  const unsigned n = mpfr_buildopt_tls_p() ? std::max(1u, std::thread::hardware_concurrency()) : 1;
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < n; ++t) {
    threads.emplace_back([&, t] {
      Oracle oracle;
      for (int x = static_cast<int>(t); x < kPictureSize; x += static_cast<int>(n))
        for (int r = 0; r < kPictureSize; ++r) grid[x * kPictureSize + r] = oracle.Count(x, r, p);
    });
  }
  for (auto& th : threads) th.join();
  return grid;
}

// The engine's grid of the same view, through the row pipeline.
std::vector<int> EngineGrid(const TDrawParam& p) {
  std::vector<int> grid(kPictureSize * kPictureSize);
  RowPipeline pipeline;
  pipeline.Start(p, PitchOf(p.range));
  RowPipeline::Row row;
  for (int r = 0; r < kPictureSize; ++r) {
    EXPECT_TRUE(pipeline.TakeRow(r, row));
    for (int x = 0; x < kPictureSize; ++x) grid[x * kPictureSize + r] = row[x];
  }
  return grid;
}

// The same rule in 53-bit doubles, to show where a view needs the extended format.
int DoubleCount(int x, int r, const TDrawParam& p) {
  const double pitch = static_cast<double>(p.range) * 0.0025;
  const double cr = x * pitch + static_cast<double>(p.kaisiR);
  const double ci = r * pitch + static_cast<double>(p.kaisiI);
  double zr = 0, zi = 0;
  for (int n = 2;; ++n) {
    const double t = (zr * zr - zi * zi) + cr;
    zi = (zr * zi) * 2 + ci;
    zr = t;
    if (n == 600) return 600;
    if (zr * zr + zi * zi > 4) return n;
  }
}

struct View {
  const char* name;
  long double kaisiR, kaisiI, range;
  bool mandel;
};

void PrintTo(const View& v, std::ostream* os) { *os << v.name; }

TDrawParam ParamOf(const View& v) {
  TSettingRec rec;
  DefaultSetting(rec);
  rec.kaisiR = v.kaisiR;
  rec.kaisiI = v.kaisiI;
  rec.range = v.range;
  rec.mandel = v.mandel ? 1 : 0;
  return DeriveDrawParam(rec);
}

class OracleGrids : public ::testing::TestWithParam<View> {};

TEST_P(OracleGrids, EveryCellAgrees) {
  const TDrawParam p = ParamOf(GetParam());
  const std::vector<int> want = OracleGrid(p);
  const std::vector<int> got = EngineGrid(p);
  int mismatches = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] != got[i] && ++mismatches <= 5) {
      ADD_FAILURE() << "cell [" << i / 400 << "][" << i % 400 << "]: oracle " << want[i]
                    << ", engine " << got[i];
    }
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Views, OracleGrids,
    ::testing::Values(
        View{"DefaultMandelbrot", -2.0L, -1.25L, 2.5L, true},
        View{"DefaultJulia", -2.0L, -1.25L, 2.5L, false},
        // The tip of the needle at -2, 2e-16 wide: beyond what doubles resolve.
        View{"DeepAtMinusTwo", -2.0000000000000001L, -0.0000000000000001L, 2e-16L, true},
        // A negative range mirrors the view through its corner.
        View{"Mirrored", 0.5L, 1.25L, -2.5L, true},
        View{"Boundary", -0.7765L, 0.1155L, 0.0125L, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OracleViews, TheDeepViewDefeatsDoubles) {
  const TDrawParam p = ParamOf({"", -2.0000000000000001L, -0.0000000000000001L, 2e-16L, true});
  const std::vector<int> want = EngineGrid(p);
  int differ = 0;
  for (int x = 0; x < 400; x += 4)
    for (int r = 0; r < 400; r += 4) differ += DoubleCount(x, r, p) != want[x * 400 + r];
  EXPECT_GT(differ, 1000) << "the deep view should be out of reach of 53-bit doubles";
}

}  // namespace

// The escape counts against the MPFR oracle over full grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/rule/escape.h"
#include "engine/pipeline/rowpipeline.h"
#include "tests/support/mpfr_oracle.h"
#include "tests/support/ext_literal.h"

namespace {

// The engine's grid of the same view, through the row pipeline.
std::vector<int> EngineGrid(const TDrawParam& p) {
  std::vector<int> grid(kPictureSize * kPictureSize);
  RowPipeline pipeline(4);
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
  const double pitch = ExtToDouble(p.range) * 0.0025;
  const double cr = x * pitch + ExtToDouble(p.kaisiR);
  const double ci = r * pitch + ExtToDouble(p.kaisiI);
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
  Extended kaisiR, kaisiI, range;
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

// The rule itself, pixel by pixel.
std::vector<int> RuleGrid(const TDrawParam& p) {
  SetExtendedPrecisionMode();
  const Extended pitch = PitchOf(p.range);
  std::vector<int> grid(kPictureSize * kPictureSize);
  for (int x = 0; x < kPictureSize; ++x)
    for (int r = 0; r < kPictureSize; ++r) grid[x * kPictureSize + r] = EscapeCount(x, r, pitch, p);
  return grid;
}

// The pipeline (whose rows come from the two-pixel row kernel) and the rule
// that the kernel is checked against, each against the oracle.
TEST_P(OracleGrids, EveryCellAgrees) {
  const TDrawParam p = ParamOf(GetParam());
  const std::vector<int> want = oracle::OracleGrid(p);
  const struct {
    const char* name;
    std::vector<int> grid;
  } engines[] = {{"pipeline", EngineGrid(p)}, {"EscapeCount", RuleGrid(p)}};
  for (const auto& e : engines) {
    int mismatches = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (want[i] != e.grid[i] && ++mismatches <= 5) {
        ADD_FAILURE() << e.name << " cell [" << i / 400 << "][" << i % 400 << "]: oracle "
                      << want[i] << ", engine " << e.grid[i];
      }
    }
    EXPECT_EQ(mismatches, 0) << e.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Views, OracleGrids,
    ::testing::Values(
        View{"DefaultMandelbrot", -2.0_x, -1.25_x, 2.5_x, true},
        View{"DefaultJulia", -2.0_x, -1.25_x, 2.5_x, false},
        // The tip of the needle at -2, 2e-16 wide: beyond what doubles resolve.
        View{"DeepAtMinusTwo", -2.0000000000000001_x, -0.0000000000000001_x, 2e-16_x, true},
        // A negative range mirrors the view through its corner.
        View{"Mirrored", 0.5_x, 1.25_x, -2.5_x, true},
        View{"Boundary", -0.7765_x, 0.1155_x, 0.0125_x, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The pitch of a picture N wide is range times the value nearest to 1 / N,
// one rounded product; for 400 it is the window's.
TEST(OraclePitch, EverySizeTakesTheNearestStep) {
  SetExtendedPrecisionMode();
  oracle::Oracle o;
  for (const Extended range : {2.5_x, 1.0_x, -2.5_x, 2e-16_x, 0.0125_x, 3.0_x}) {
    EXPECT_EQ(PitchOf(range, kPictureSize), PitchOf(range)) << ExtToDouble(range);
    for (const int n : {16, 17, 100, 400, 1000, 4096, 37837, 65536, 3 * 65536, 8 * 65536}) {
      const Extended got = PitchOf(range, n);
      EXPECT_EQ(got, o.Pitch(range, n)) << ExtToDouble(range) << " at " << n;
    }
  }
}

TEST(OracleViews, TheDeepViewDefeatsDoubles) {
  const TDrawParam p = ParamOf({"", -2.0000000000000001_x, -0.0000000000000001_x, 2e-16_x, true});
  const std::vector<int> want = EngineGrid(p);
  int differ = 0;
  for (int x = 0; x < 400; x += 4)
    for (int r = 0; r < 400; r += 4) differ += DoubleCount(x, r, p) != want[x * 400 + r];
  EXPECT_GT(differ, 1000) << "the deep view should be out of reach of 53-bit doubles";
}

}  // namespace

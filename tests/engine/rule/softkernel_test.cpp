// The fast software escape kernel against EscapeCount (the x87's counts in
// the default build, SoftExt's general operations in the software build),
// the counts stored from the x87 build and the MPFR oracle: whole grids of
// views chosen to leave the kernel's path of plain normal numbers in every
// way there is (zeros, cancellation, subnormals, overflow, NaNs,
// infinities, invalid encodings, far-apart exponents).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/rule/escape.h"
#include "engine/rule/softkernel.h"
#include "tests/engine/rule/count_digest.h"
#include "tests/support/ext_literal.h"
#include "tests/support/mpfr_oracle.h"

namespace digest {
void PrintTo(const View& v, std::ostream* os) { *os << v.name; }
}  // namespace digest

namespace {

struct KernelView {
  const char* name;
  Extended kaisiR, kaisiI, range;
  bool mandel;
  Extended kasanR = -0.725_x, kasanI = 0.21_x;
};

void PrintTo(const KernelView& v, std::ostream* os) { *os << v.name; }

TDrawParam ParamOf(const KernelView& v) {
  TSettingRec rec;
  DefaultSetting(rec);
  rec.kaisiR = v.kaisiR;
  rec.kaisiI = v.kaisiI;
  rec.range = v.range;
  rec.kasanR = v.kasanR;
  rec.kasanI = v.kasanI;
  rec.mandel = v.mandel ? 1 : 0;
  return DeriveDrawParam(rec);
}

// The kernel's grid, [x * 400 + r], one row call per r.
std::vector<std::int32_t> KernelGrid(const TDrawParam& p) {
  const SoftView view = SoftViewOf(p, PitchOf(p.range));
  std::vector<std::int32_t> grid(kPictureSize * kPictureSize);
  std::int32_t row[kPictureSize];
  for (int r = 0; r < kPictureSize; ++r) {
    SoftEscapeRow(r, 0, kPictureSize, view, row);
    for (int x = 0; x < kPictureSize; ++x) grid[x * kPictureSize + r] = row[x];
  }
  return grid;
}

std::vector<std::int32_t> ReferenceGrid(const TDrawParam& p) {
  SetExtendedPrecisionMode();
  const Extended pitch = PitchOf(p.range);
  std::vector<std::int32_t> grid(kPictureSize * kPictureSize);
  for (int x = 0; x < kPictureSize; ++x)
    for (int r = 0; r < kPictureSize; ++r) grid[x * kPictureSize + r] = EscapeCount(x, r, pitch, p);
  return grid;
}

// Fails with the first few cells that differ.
void ExpectSameGrid(const std::vector<std::int32_t>& want, const std::vector<std::int32_t>& got,
                    const char* what) {
  ASSERT_EQ(want.size(), got.size());
  int mismatches = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] != got[i] && ++mismatches <= 5) {
      ADD_FAILURE() << "cell [" << i / kPictureSize << "][" << i % kPictureSize << "]: " << what
                    << " " << want[i] << ", kernel " << got[i];
    }
  }
  EXPECT_EQ(mismatches, 0);
}

const Extended kQuietNaN = ExtBits(0x7FFF, 0xC000000000000000ULL);
const Extended kNaNPayload = ExtBits(0xFFFF, 0xC0000000DEADBEEFULL);
const Extended kSignallingNaN = ExtBits(0x7FFF, 0x8000000000000001ULL);
const Extended kInfinity = ExtBits(0x7FFF, 0x8000000000000000ULL);
const Extended kUnnormal = ExtBits(0x3FFF, 0x4000000000000000ULL);  // integer bit clear
const Extended kPseudoDenormal = ExtBits(0x0000, 0x8000000000000001ULL);

class KernelGrids : public ::testing::TestWithParam<KernelView> {};

TEST_P(KernelGrids, EveryCellIsEscapeCount) {
  const TDrawParam p = ParamOf(GetParam());
  ExpectSameGrid(ReferenceGrid(p), KernelGrid(p), "EscapeCount");
}

INSTANTIATE_TEST_SUITE_P(
    Views, KernelGrids,
    ::testing::Values(
        KernelView{"DefaultMandelbrot", -2.0_x, -1.25_x, 2.5_x, true},
        KernelView{"DefaultJulia", -2.0_x, -1.25_x, 2.5_x, false},
        // Exponents of zr^2 and zi^2 far apart (64, 65 and more).
        KernelView{"DeepAtMinusTwo", -2.0000000000000001_x, -0.0000000000000001_x, 2e-16_x, true},
        KernelView{"Mirrored", 0.5_x, 1.25_x, -2.5_x, true},
        KernelView{"NegativeRangeJulia", 1.5_x, 1.0_x, -3.0_x, false},
        KernelView{"Boundary", -0.7765_x, 0.1155_x, 0.0125_x, true},
        // Row 0 is the real axis: zi stays an exact zero.
        KernelView{"RealAxis", -2.0_x, 0.0_x, 2.5_x, true},
        KernelView{"RealAxisJulia", -1.6_x, 0.0_x, 3.2_x, false, -0.75_x, 0.0_x},
        // cr = ci on the diagonal: zr^2 - zi^2 cancels to zero.
        KernelView{"Diagonal", -1.0_x, -1.0_x, 2.0_x, true},
        KernelView{"Overflow2465", -1e2465_x, -1e2465_x, 2e2465_x, true},
        KernelView{"Overflow4000", -1e4000_x, -1e4000_x, 2e4000_x, true},
        KernelView{"OverflowJulia", -1e2000_x, -1e2000_x, 2e2000_x, false},
        KernelView{"SubnormalPitch", -0.75_x, 0.1_x, 1e-4930_x, true},
        KernelView{"JuliaSubnormalC", 0.6_x, 0.6_x, 0.4_x, false, 1e-4940_x, -3e-4942_x},
        KernelView{"UnderflowingSquares", -1e-2466_x, -1e-2466_x, 2e-2466_x, false, 0.3_x, 1e-2470_x},
        KernelView{"JuliaNaN", -2.0_x, -1.25_x, 2.5_x, false, kQuietNaN, 0.21_x},
        KernelView{"JuliaNaNPayload", -2.0_x, -1.25_x, 2.5_x, false, -0.725_x, kNaNPayload},
        KernelView{"JuliaSignallingNaN", -2.0_x, -1.25_x, 2.5_x, false, kSignallingNaN, 0.21_x},
        KernelView{"CornerNaN", kQuietNaN, -1.25_x, 2.5_x, true},
        KernelView{"CornerInfinity", kInfinity, -1.25_x, 2.5_x, true},
        KernelView{"CornerMinusInfinityJulia", -2.0_x, -kInfinity, 2.5_x, false},
        KernelView{"RangeInfinity", -2.0_x, -1.25_x, kInfinity, true},
        KernelView{"JuliaUnnormal", -2.0_x, -1.25_x, 2.5_x, false, kUnnormal, 0.21_x},
        KernelView{"CornerUnnormal", -2.0_x, kUnnormal, 2.5_x, true},
        KernelView{"JuliaPseudoDenormal", -2.0_x, -1.25_x, 2.5_x, false, 0.3_x, kPseudoDenormal},
        KernelView{"RangeZero", 0.5_x, 0.5_x, 0.0_x, true},
        KernelView{"RangeZeroNearTheEdge", -0.75_x, 0.1_x, 0.0_x, true},
        KernelView{"RangeMinusZeroJulia", 0.3_x, 0.5_x, -0.0_x, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A part of a row is that part of the whole row, and nothing beyond it is
// written.
TEST(SoftEscapeRow, PartOfARowIsThatPart) {
  const TDrawParam p = ParamOf({"", -2.0_x, -1.25_x, 2.5_x, true});
  const SoftView view = SoftViewOf(p, PitchOf(p.range));
  const Extended pitch = PitchOf(p.range);
  SetExtendedPrecisionMode();
  struct Case {
    int r, x0, n;
  };
  for (const Case c : {Case{199, 0, 1}, Case{250, 123, 7}, Case{399, 390, 10}, Case{0, 5, 0}}) {
    std::vector<std::int32_t> out(static_cast<std::size_t>(c.n) + 2, -7);
    SoftEscapeRow(c.r, c.x0, c.n, view, out.data() + 1);
    EXPECT_EQ(out.front(), -7) << "row " << c.r << " from " << c.x0;
    EXPECT_EQ(out.back(), -7) << "row " << c.r << " from " << c.x0;
    for (int i = 0; i < c.n; ++i) {
      EXPECT_EQ(out[static_cast<std::size_t>(i) + 1], EscapeCount(c.x0 + i, c.r, pitch, p))
          << "pixel (" << c.x0 + i << ", " << c.r << ")";
    }
  }
}

// The view takes the ten bytes of the draw parameters as they stand.
TEST(SoftViewOf, KeepsTheBits) {
  TDrawParam p = ParamOf({"", kNaNPayload, kUnnormal, 2.5_x, false, kPseudoDenormal, -kInfinity});
  const SoftView v = SoftViewOf(p, kSignallingNaN);
  const auto same = [](SoftExt s, Extended e) {
    return s.SignExp() == ExtSignExp(e) && s.Significand() == ExtSignificand(e);
  };
  EXPECT_TRUE(same(v.kaisiR, kNaNPayload));
  EXPECT_TRUE(same(v.kaisiI, kUnnormal));
  EXPECT_TRUE(same(v.kasanR, kPseudoDenormal));
  EXPECT_TRUE(same(v.kasanI, -kInfinity));
  EXPECT_TRUE(same(v.pitch, kSignallingNaN));
  EXPECT_FALSE(v.mandel);
  p.mandel = true;
  EXPECT_TRUE(SoftViewOf(p, kSignallingNaN).mandel);
}

// The digests stored from the x87 build.
class KernelStoredCounts : public ::testing::TestWithParam<digest::View> {};

TEST_P(KernelStoredCounts, GridMatchesTheX87Build) {
  std::ifstream in(SORAPIKA_STORED_DIGESTS);
  std::map<std::string, std::string> stored;
  std::string name, value;
  while (in >> name >> value) stored[name] = value;
  const auto it = stored.find(GetParam().name);
  ASSERT_NE(it, stored.end()) << "no stored digest for " << GetParam().name;
  const std::vector<std::int32_t> grid = KernelGrid(digest::ParamOf(GetParam()));
  EXPECT_EQ(digest::DigestOf([&](int x, int r) { return grid[x * kPictureSize + r]; }), it->second);
}

INSTANTIATE_TEST_SUITE_P(Views, KernelStoredCounts, ::testing::ValuesIn(digest::Views()),
                         [](const auto& info) { return std::string(info.param.name); });

// The MPFR oracle, which computes the rule with neither extended type.
class KernelOracle : public ::testing::TestWithParam<KernelView> {};

TEST_P(KernelOracle, EveryCellAgrees) {
  const TDrawParam p = ParamOf(GetParam());
  ExpectSameGrid(oracle::OracleGrid(p), KernelGrid(p), "oracle");
}

INSTANTIATE_TEST_SUITE_P(
    Views, KernelOracle,
    ::testing::Values(
        KernelView{"DefaultMandelbrot", -2.0_x, -1.25_x, 2.5_x, true},
        KernelView{"DefaultJulia", -2.0_x, -1.25_x, 2.5_x, false},
        KernelView{"DeepAtMinusTwo", -2.0000000000000001_x, -0.0000000000000001_x, 2e-16_x, true},
        KernelView{"Mirrored", 0.5_x, 1.25_x, -2.5_x, true},
        KernelView{"Boundary", -0.7765_x, 0.1155_x, 0.0125_x, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The split of an extended value into two doubles, shared by the row
// kernel's cr and the deep steps' points: the zeros keep their signs, values
// that are not finite never split.
#include "engine/number/doublesplit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/number/extended.h"
#include "tests/support/ext_literal.h"

namespace {

bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(DoubleSplit, ZerosSplitIntoZerosOfTheirSign) {
  for (const Extended zero : {Extended(0), -Extended(0)}) {
    double hi = 1, lo = 1;
    ASSERT_TRUE(SplitIntoDoubles(zero, hi, lo));
    const bool negative = (ExtSignExp(zero) & 0x8000) != 0;
    EXPECT_TRUE(SameDouble(hi, negative ? -0.0 : 0.0));
    EXPECT_TRUE(SameDouble(lo, negative ? -0.0 : 0.0));
    EXPECT_EQ(ExtToBytes(Extended(hi) + Extended(lo)), ExtToBytes(zero));
  }
}

TEST(DoubleSplit, NoValueThatIsNotFiniteSplits) {
  const Extended values[] = {
      ExtQuietNaN(), -ExtQuietNaN(),
      ExtBits(0x7FFF, 0xC000000000000800ULL),  // a quiet NaN whose payload a double holds
      ExtBits(0x7FFF, 0x8000000000000000ULL),  // infinity
      ExtBits(0xFFFF, 0x8000000000000000ULL),  // -infinity
      ExtBits(0x7FFF, 0xA000000000000000ULL),  // a signalling NaN
  };
  for (const Extended v : values) {
    double hi = 0, lo = 0;
    EXPECT_FALSE(SplitIntoDoubles(v, hi, lo)) << ExtSignExp(v) << " " << ExtSignificand(v);
  }
}

TEST(DoubleSplit, SumsGiveTheValueBack) {
  const Extended values[] = {
      Extended(1) / Extended(3), -Extended(2) / Extended(7), Extended(1.5),
      ExtBits(0x3FFF, 0xFFFFFFFFFFFFFFFFULL),  // hi rounds up to 2, lo negative
      ExtBits(16383 - 1010, 0xA3B1C2D3E4F50617ULL),  // the rest among the subnormal doubles
  };
  for (const Extended v : values) {
    double hi = 0, lo = 0;
    ASSERT_TRUE(SplitIntoDoubles(v, hi, lo));
    EXPECT_LE(std::fabs(lo), std::fabs(hi) * 0x1p-53);
    EXPECT_EQ(ExtToBytes(Extended(hi) + Extended(lo)), ExtToBytes(v));
  }
  double hi = 0, lo = 0;
  // The rest below the last bit of the subnormal doubles: no split.
  EXPECT_FALSE(SplitIntoDoubles(ExtBits(16383 - 1030, 0x8000000000000001ULL), hi, lo));
}

}  // namespace

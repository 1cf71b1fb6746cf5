// The software extended type against the x87 unit, bit for bit in all ten
// bytes: a table of chosen operands and millions of random ones, weighted
// towards the encodings and results where a software type goes wrong.
// Comparing needs the x87, so these tests exist on x86-64 only.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/number/softext.h"
#include "tests/support/ext_literal.h"
#include "tests/support/x87_ops.h"

namespace {

using x87test::Bits;
using x87test::Op;

SoftExt Soft(const Bits& b) { return SoftExt::FromBits(b.se, b.sig); }
Bits Of(SoftExt v) { return {v.SignExp(), v.Significand()}; }

// The result of `op` on (a, b) by the software type: the ten bytes, or 0/1
// in the significand for a comparison.
Bits SoftResult(Op op, const Bits& a, const Bits& b) {
  const SoftExt x = Soft(a), y = Soft(b);
  switch (op) {
    case Op::kAdd: return Of(x + y);
    case Op::kSub: return Of(x - y);
    case Op::kMul: return Of(x * y);
    case Op::kDiv: return Of(x / y);
    case Op::kLessEqual: return {0, x <= y};
    case Op::kLess: return {0, x < y};
    case Op::kEqual: return {0, x == y};
    case Op::kIntMul:
      return Of(SoftExt(static_cast<std::int32_t>(static_cast<std::uint32_t>(a.sig))) * y);
  }
  return {};
}

std::string Show(Op op, const Bits& a, const Bits& b, const Bits& soft, const Bits& hard) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%s(%04X %016llX, %04X %016llX): soft %04X %016llX, x87 %04X %016llX",
                x87test::Name(op), a.se, static_cast<unsigned long long>(a.sig), b.se,
                static_cast<unsigned long long>(b.sig), soft.se,
                static_cast<unsigned long long>(soft.sig), hard.se,
                static_cast<unsigned long long>(hard.sig));
  return buf;
}

// Chosen operands: each kind of encoding, the ends of the ranges, ties.
const std::vector<Bits>& EdgeOperands() {
  static const std::vector<Bits> v = {
      {0x0000, 0},                       // +0
      {0x8000, 0},                       // -0
      {0x3FFF, 0x8000000000000000ULL},   // 1
      {0xBFFF, 0x8000000000000000ULL},   // -1
      {0x3FFF, 0xFFFFFFFFFFFFFFFFULL},   // largest below 2
      {0x3FFF, 0x8000000000000001ULL},   // 1 + ulp
      {0x3FFE, 0x8000000000000000ULL},   // 0.5
      {0x3FBF, 0x8000000000000000ULL},   // 2^-64: half an ulp of 1
      {0x3FBF, 0x8000000000000001ULL},   // just above half an ulp of 1
      {0x3FC0, 0x8000000000000000ULL},   // 2^-63: an ulp of 1
      {0x4000, 0xC000000000000000ULL},   // 3
      {0x4000, 0x8000000000000000ULL},   // 2
      {0xC000, 0x8000000000000000ULL},   // -2
      {0x7FFD, 0x8000000000000000ULL},   // 2^16382: twice it is the top binade
      {0x3FF6, 0xA3D70A3D70A3D70AULL},   // 0.0025
      {0x7FFE, 0xFFFFFFFFFFFFFFFFULL},   // largest finite
      {0xFFFE, 0xFFFFFFFFFFFFFFFFULL},   // most negative finite
      {0x7FFE, 0x8000000000000000ULL},
      {0x0001, 0x8000000000000000ULL},   // smallest normal
      {0x8001, 0x8000000000000000ULL},
      {0x0001, 0xFFFFFFFFFFFFFFFFULL},
      {0x0000, 0x7FFFFFFFFFFFFFFFULL},   // largest subnormal
      {0x0000, 0x0000000000000001ULL},   // smallest subnormal
      {0x8000, 0x0000000000000001ULL},
      {0x0000, 0x4000000000000000ULL},
      {0x0000, 0x0000000000000003ULL},
      {0x0000, 0x8000000000000000ULL},   // pseudo-denormal
      {0x8000, 0xC000000000000001ULL},   // pseudo-denormal, negative
      {0x3F80, 0x8000000000000000ULL},   // small enough that squares underflow
      {0x2000, 0x8000000000000000ULL},   // squares go subnormal
      {0x1FE0, 0xC000000000000000ULL},
      {0x5FFF, 0x8000000000000000ULL},   // squares overflow
      {0x7FFF, 0x8000000000000000ULL},   // +inf
      {0xFFFF, 0x8000000000000000ULL},   // -inf
      {0x7FFF, 0xC000000000000000ULL},   // quiet NaN
      {0xFFFF, 0xC000000000000000ULL},   // default NaN
      {0x7FFF, 0xC000000000000123ULL},   // quiet NaN with a payload
      {0xFFFF, 0xC000000000000123ULL},   // the same, negative
      {0x7FFF, 0xC000000000000124ULL},
      {0x7FFF, 0x8000000000000001ULL},   // signalling NaN
      {0xFFFF, 0xBFFFFFFFFFFFFFFFULL},   // signalling NaN, largest payload
      {0x7FFF, 0xA000000000000000ULL},
      {0x7FFF, 0x0000000000000000ULL},   // pseudo-infinity
      {0xFFFF, 0x4000000000000000ULL},   // pseudo-NaN
      {0x7FFF, 0x0000000000000001ULL},   // pseudo-NaN, signalling form
      {0x3FFF, 0x0000000000000000ULL},   // unnormal zero
      {0x3FFF, 0x4000000000000000ULL},   // unnormal
      {0x0001, 0x0000000000000001ULL},   // unnormal, smallest exponent
      {0x4040, 0x8000000000000000ULL},   // 2^65
      {0x403E, 0xFFFFFFFFFFFFFFFFULL},   // 2^64 - 1
  };
  return v;
}

TEST(SoftExtTest, EveryPairOfChosenOperandsMatchesTheX87) {
  x87test::PrecisionScope precision;
  const std::vector<Bits>& v = EdgeOperands();
  int compared = 0;
  for (const Op op : x87test::kAllOps) {
    for (const Bits& a : v) {
      for (const Bits& b : v) {
        Bits ia = a;
        if (op == Op::kIntMul) ia = {0, static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                                            static_cast<std::int32_t>(a.sig >> 40) - 1000))};
        const Bits hard = x87test::Hardware(op, ia, b);
        const Bits soft = SoftResult(op, ia, b);
        ASSERT_EQ(soft, hard) << Show(op, ia, b, soft, hard);
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 8 * static_cast<int>(v.size() * v.size()));
}

// The x87 rules themselves, on both sides: these are the facts the type
// was written from, so a hardware difference shows here by name.
TEST(SoftExtTest, NaNRulesAsTheX87HasThem) {
  x87test::PrecisionScope precision;
  const Bits defaultNaN{0xFFFF, 0xC000000000000000ULL};
  struct Case {
    const char* what;
    Op op;
    Bits a, b, want;
  };
  const Case cases[] = {
      {"larger significand wins", Op::kAdd, {0x7FFF, 0xC000000000000001ULL},
       {0xFFFF, 0xC000000000000002ULL}, {0xFFFF, 0xC000000000000002ULL}},
      {"equal significands: the positive one", Op::kMul, {0xFFFF, 0xC000000000000005ULL},
       {0x7FFF, 0xC000000000000005ULL}, {0x7FFF, 0xC000000000000005ULL}},
      {"quiet beats signalling", Op::kSub, {0x7FFF, 0xBFFFFFFFFFFFFFFFULL},
       {0xFFFF, 0xC000000000000000ULL}, {0xFFFF, 0xC000000000000000ULL}},
      {"signalling comes back quiet", Op::kDiv, {0x3FFF, 0x8000000000000000ULL},
       {0x7FFF, 0x8000000000000001ULL}, {0x7FFF, 0xC000000000000001ULL}},
      {"unnormal beside a NaN", Op::kAdd, {0x3FFF, 0x4000000000000000ULL},
       {0x7FFF, 0xC000000000000777ULL}, defaultNaN},
      {"pseudo-infinity", Op::kMul, {0x7FFF, 0}, {0x3FFF, 0x8000000000000000ULL}, defaultNaN},
      {"inf - inf", Op::kSub, {0x7FFF, 0x8000000000000000ULL}, {0x7FFF, 0x8000000000000000ULL},
       defaultNaN},
      {"0 * inf", Op::kMul, {0x8000, 0}, {0x7FFF, 0x8000000000000000ULL}, defaultNaN},
      {"0 / 0", Op::kDiv, {0, 0}, {0x8000, 0}, defaultNaN},
      {"pseudo-denormal has exponent 1", Op::kAdd, {0x0000, 0x8000000000000000ULL}, {0, 0},
       {0x0001, 0x8000000000000000ULL}},
      {"x - x is +0", Op::kSub, {0xBFFF, 0x8000000000000000ULL}, {0xBFFF, 0x8000000000000000ULL},
       {0, 0}},
      {"-0 + -0 is -0", Op::kAdd, {0x8000, 0}, {0x8000, 0}, {0x8000, 0}},
      {"1 / -0 is -inf", Op::kDiv, {0x3FFF, 0x8000000000000000ULL}, {0x8000, 0},
       {0xFFFF, 0x8000000000000000ULL}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(x87test::Hardware(c.op, c.a, c.b), c.want) << c.what << " (x87)";
    EXPECT_EQ(SoftResult(c.op, c.a, c.b), c.want) << c.what << " (software)";
  }
}

// Random operands, each drawn from one of several families, so that ties,
// carries, cancellations, subnormal results and odd encodings come often.
class OperandSource {
 public:
  explicit OperandSource(std::uint64_t seed) : rng_(seed) {}

  Bits Next(const Bits* near) {
    const std::uint64_t r = rng_();
    const std::uint64_t sig = Significand();
    const auto sign = static_cast<std::uint16_t>((r & 1) << 15);
    switch ((r >> 1) % 16) {
      case 0: return {static_cast<std::uint16_t>(sign | 0), 0};
      case 1: return {static_cast<std::uint16_t>(sign | (Uniform(1, 0x7FFE))), sig | kInt};
      case 2:  // subnormal or pseudo-denormal
        return {sign, Shr(sig, Uniform(0, 64))};
      case 3: return {static_cast<std::uint16_t>(sign | Uniform(1, 80)), sig | kInt};
      case 4: return {static_cast<std::uint16_t>(sign | Uniform(0x7FFE - 80, 0x7FFE)), sig | kInt};
      case 5: {  // special encodings at the top exponent
        const std::uint64_t specials[] = {kInt, kInt | (sig >> 2), kInt | kQuiet | (sig >> 2),
                                          kInt | kQuiet, sig >> 1, 0};
        return {static_cast<std::uint16_t>(sign | 0x7FFF), specials[Uniform(0, 5)]};
      }
      case 6: return {static_cast<std::uint16_t>(sign | Uniform(1, 0x7FFE)), sig & ~kInt};  // unnormal
      case 7: return {static_cast<std::uint16_t>(sign | Uniform(0x3FFF - 300, 0x3FFF + 300)), sig | kInt};
      default: {  // near the other operand's exponent (cancellation, ties, carries)
        const int base = near != nullptr ? (near->se & 0x7FFF) : 0x3FFF;
        const int e = base + Uniform(0, 140) - 70;
        if (e < 1 || e > 0x7FFE) return {sign, Shr(sig, Uniform(0, 64))};
        std::uint64_t s = sig | kInt;
        if (near != nullptr && Uniform(0, 3) == 0) s = near->sig ^ (Shr(sig, Uniform(50, 64)));
        return {static_cast<std::uint16_t>(sign | e), s};
      }
    }
  }

 private:
  static constexpr std::uint64_t kInt = 1ULL << 63;
  static constexpr std::uint64_t kQuiet = 1ULL << 62;

  // x >> n, zero for n = 64.
  static std::uint64_t Shr(std::uint64_t x, int n) { return n >= 64 ? 0 : x >> n; }

  int Uniform(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<std::uint64_t>(hi - lo + 1)); }

  // Full random bits, or few significant bits (exact ties in products and
  // quotients), or runs of ones (carries).
  std::uint64_t Significand() {
    const std::uint64_t r = rng_();
    switch (rng_() % 4) {
      case 0: return r & ~(~0ULL >> Uniform(1, 40));  // top bits only
      case 1: return ~0ULL << Uniform(0, 63) | (r & 1);
      default: return r;
    }
  }

  std::mt19937_64 rng_;
};

class SoftExtRandomTest : public ::testing::TestWithParam<Op> {};

TEST_P(SoftExtRandomTest, MillionsOfRandomOperationsMatchTheX87) {
  x87test::PrecisionScope precision;
  const Op op = GetParam();
  OperandSource src(0x5EED0000u + static_cast<unsigned>(op));
  constexpr int kOps = 1'250'000;  // per operation: 10^7 over the eight
  std::uint64_t differing = 0;
  for (int i = 0; i < kOps; ++i) {
    Bits a = src.Next(nullptr);
    const Bits b = src.Next(&a);
    if (op == Op::kIntMul) a = {0, static_cast<std::uint32_t>(static_cast<std::int32_t>(a.sig >> 32) >> (a.se & 31))};
    const Bits hard = x87test::Hardware(op, a, b);
    const Bits soft = SoftResult(op, a, b);
    if (soft != hard) {
      ADD_FAILURE() << Show(op, a, b, soft, hard);
      if (++differing == 20) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllOps, SoftExtRandomTest, ::testing::ValuesIn(x87test::kAllOps),
                         [](const auto& info) { return std::string(x87test::Name(info.param)); });

// Conversions into the type: every double (by its bits: subnormals, both
// zeros, infinities, NaNs of either kind) and integers of every width, as
// the x87 loads them.
TEST(SoftExtTest, ConversionsMatchTheX87) {
  x87test::PrecisionScope precision;
  std::mt19937_64 rng(0xC0417E27);
  const std::uint64_t doubleEdges[] = {0, 1ULL << 63, 1, 0x000FFFFFFFFFFFFFULL, 0x0010000000000000ULL,
                                       0x7FEFFFFFFFFFFFFFULL, 0x7FF0000000000000ULL,
                                       0xFFF0000000000000ULL, 0x7FF8000000000000ULL,
                                       0x7FF0000000000001ULL, 0xFFF7FFFFFFFFFFFFULL};
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = i < 11 ? doubleEdges[i] : rng();
    if (i >= 11 && i % 4 == 0) bits &= 0x800FFFFFFFFFFFFFULL;  // subnormal or zero
    if (i >= 11 && i % 4 == 1) bits |= 0x7FF0000000000000ULL;  // infinity or NaN
    double d;
    std::memcpy(&d, &bits, sizeof d);
    volatile double vd = d;
    const Bits hard = x87test::Store(static_cast<long double>(vd));
    ASSERT_EQ(Of(SoftExt(d)), hard) << std::hex << "double " << bits;
  }
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t u = rng() >> (rng() % 64);
    const auto s64 = static_cast<long long>(u) * ((i & 1) != 0 ? -1 : 1);
    const auto s32 = static_cast<int>(static_cast<std::uint32_t>(u));
    volatile long long vs = s64;
    volatile unsigned long long vu = u;
    volatile int vi = s32;
    ASSERT_EQ(Of(SoftExt(s64)), x87test::Store(static_cast<long double>(vs))) << s64;
    ASSERT_EQ(Of(SoftExt(static_cast<unsigned long long>(u))),
              x87test::Store(static_cast<long double>(vu)))
        << u;
    ASSERT_EQ(Of(SoftExt(s32)), x87test::Store(static_cast<long double>(vi))) << s32;
  }
  const long long extremes[] = {std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max(), -1};
  for (const long long v : extremes) {
    volatile long long vv = v;
    EXPECT_EQ(Of(SoftExt(v)), x87test::Store(static_cast<long double>(vv))) << v;
  }
}

// The tests' literals (_x, rounded by MPFR) are the compiler's x87 long
// double literals, ties and subnormals included.
TEST(ExtLiteralTest, SameBitsAsTheCompilersLongDoubleLiterals) {
  struct Case {
    Extended mine;
    long double compilers;
  };
  const Case cases[] = {
      {0.0025_x, 0.0025L},
      {-0.725_x, -0.725L},
      {0.21_x, 0.21L},
      {0.1_x, 0.1L},
      {9.999999999999995_x, 9.999999999999995L},
      {1e-4940_x, 1e-4940L},
      {3e-4951_x, 3e-4951L},
      {1.18973149535723176502e4932_x, 1.18973149535723176502e4932L},
      {0x1p-60_x, 0x1p-60L},
      {12345678901234567890.0_x, 12345678901234567890.0L},
      // 2^64 + 2^0 lies halfway between two neighbours: to even.
      {18446744073709551617.0_x, 18446744073709551617.0L},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtToBytes(c.mine), ExtToBytes(FromX87(c.compilers)));
  }
}

}  // namespace

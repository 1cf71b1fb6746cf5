// Any operation on any two ten-byte values: the software extended type must
// give the x87 unit's result bit for bit. Byte 0 picks the operation (add,
// subtract, multiply, divide, three comparisons, integer times value);
// bytes 1..10 and 11..20 are the operands (for integer times value, bytes
// 1..4 are the 32-bit integer).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/number/softext.h"
#include "fuzz/reference.h"
#include "tests/support/x87_ops.h"

namespace {

x87test::Bits ReadBits(const std::uint8_t* p) {
  x87test::Bits b;
  std::memcpy(&b.sig, p, 8);
  std::memcpy(&b.se, p + 8, 2);
  return b;
}

x87test::Bits Soft(x87test::Op op, const x87test::Bits& a, const x87test::Bits& b) {
  using x87test::Op;
  const SoftExt x = SoftExt::FromBits(a.se, a.sig), y = SoftExt::FromBits(b.se, b.sig);
  SoftExt r;
  switch (op) {
    case Op::kAdd: r = x + y; break;
    case Op::kSub: r = x - y; break;
    case Op::kMul: r = x * y; break;
    case Op::kDiv: r = x / y; break;
    case Op::kLessEqual: return {0, x <= y};
    case Op::kLess: return {0, x < y};
    case Op::kEqual: return {0, x == y};
    case Op::kIntMul:
      r = SoftExt(static_cast<std::int32_t>(static_cast<std::uint32_t>(a.sig))) * y;
      break;
  }
  return {r.SignExp(), r.Significand()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 21) return 0;
  const auto op = x87test::kAllOps[data[0] % 8];
  x87test::Bits a = ReadBits(data + 1);
  const x87test::Bits b = ReadBits(data + 11);
  if (op == x87test::Op::kIntMul) a = {0, static_cast<std::uint32_t>(a.sig)};
  x87test::PrecisionScope precision;
  const x87test::Bits hard = x87test::Hardware(op, a, b);
  const x87test::Bits soft = Soft(op, a, b);
  if (soft != hard) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s: software %04X %016llX, x87 %04X %016llX", x87test::Name(op),
                  soft.se, static_cast<unsigned long long>(soft.sig), hard.se,
                  static_cast<unsigned long long>(hard.sig));
    ref::Fail(buf, data, size);
  }
  return 0;
}

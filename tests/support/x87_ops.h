// The x87 unit's own results for the operations of the extended type, for
// checking the software type against it (x86-64 only).
#pragma once

#include <cstdint>
#include <cstring>
#include <fpu_control.h>

namespace x87test {

// Ten bytes of an extended value: sign/exponent word and significand.
struct Bits {
  std::uint16_t se = 0;
  std::uint64_t sig = 0;
  friend bool operator==(const Bits&, const Bits&) = default;
};

// kIntMul is int32 x value: the integer in the low 32 bits of a.sig.
enum class Op : std::uint8_t { kAdd, kSub, kMul, kDiv, kLessEqual, kLess, kEqual, kIntMul };
inline constexpr Op kAllOps[] = {Op::kAdd,       Op::kSub,  Op::kMul,   Op::kDiv,
                                 Op::kLessEqual, Op::kLess, Op::kEqual, Op::kIntMul};

inline const char* Name(Op op) {
  switch (op) {
    case Op::kAdd: return "Add";
    case Op::kSub: return "Sub";
    case Op::kMul: return "Mul";
    case Op::kDiv: return "Div";
    case Op::kLessEqual: return "LessEqual";
    case Op::kLess: return "Less";
    case Op::kEqual: return "Equal";
    case Op::kIntMul: return "IntMul";
  }
  return "?";
}

// Sets the x87 to 64-bit precision, round to nearest, for its lifetime.
class PrecisionScope {
 public:
  PrecisionScope() {
    _FPU_GETCW(old_);
    const fpu_control_t cw = static_cast<fpu_control_t>(
        (old_ & ~(_FPU_EXTENDED | _FPU_RC_ZERO)) | _FPU_EXTENDED | _FPU_RC_NEAREST);
    _FPU_SETCW(cw);
  }
  ~PrecisionScope() { _FPU_SETCW(old_); }
  PrecisionScope(const PrecisionScope&) = delete;
  PrecisionScope& operator=(const PrecisionScope&) = delete;

 private:
  fpu_control_t old_;
};

inline long double Load(const Bits& b) {
  long double v = 0.0L;
  std::memcpy(&v, &b.sig, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &b.se, 2);
  return v;
}

inline Bits Store(long double v) {
  Bits b;
  std::memcpy(&b.sig, &v, 8);
  std::memcpy(&b.se, reinterpret_cast<const unsigned char*>(&v) + 8, 2);
  return b;
}

// The x87's result of `op` on (a, b): ten bytes, or 0/1 in the significand
// for a comparison. The operands pass through memory the optimiser cannot
// see into, so that every operation is done by the unit at run time.
inline Bits Hardware(Op op, const Bits& a, const Bits& b) {
  volatile long double va = Load(a), vb = Load(b);
  const long double x = va, y = vb;
  switch (op) {
    case Op::kAdd: return Store(x + y);
    case Op::kSub: return Store(x - y);
    case Op::kMul: return Store(x * y);
    case Op::kDiv: return Store(x / y);
    case Op::kLessEqual: return {0, x <= y};
    case Op::kLess: return {0, x < y};
    case Op::kEqual: return {0, x == y};
    case Op::kIntMul: {
      volatile std::int32_t i = static_cast<std::int32_t>(static_cast<std::uint32_t>(a.sig));
      return Store(static_cast<long double>(i) * y);
    }
  }
  return {};
}

}  // namespace x87test

#include "engine/rule/rowkernel.h"

#include "engine/rule/escape.h"
#include "engine/rule/rowkernel_run.h"
#include "engine/rule/softkernel.h"

// SORAPIKA_X87_KERNEL: set by the build where rowkernel_x87.S is assembled.
#if defined(SORAPIKA_X87_KERNEL)

void EscapeRow(int r, int x0, int n, Extended pitch, const TDrawParam& p, std::int32_t* out) {
  rowkernel::Run<rowkernel::CrLoad::kSplitWherePossible>(r, x0, n, pitch, p, out);
}

#else

#if defined(SORAPIKA_SOFT_EXTENDED)
// With the software extended type: its kernel on unpacked numbers, two
// pixels side by side (the same counts as EscapeCount).
void EscapeRow(int r, int x0, int n, Extended pitch, const TDrawParam& p, std::int32_t* out) {
  if (n <= 0) return;
  SoftEscapeRow(r, x0, n, SoftViewOf(p, pitch), out);
}
#else
// Without the x87 kernel: the rule itself, pixel by pixel.
void EscapeRow(int r, int x0, int n, Extended pitch, const TDrawParam& p, std::int32_t* out) {
  for (int i = 0; i < n; ++i) out[i] = EscapeCount(x0 + i, r, pitch, p);
}
#endif

#endif

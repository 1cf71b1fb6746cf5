#include "engine/rule/rowkernel.h"

#include <cstddef>
#include <cstring>

#include "engine/number/doublesplit.h"
#include "engine/rule/escape.h"
#include "engine/rule/softkernel.h"
#include "engine/rule/x87abi.h"

// SORAPIKA_X87_KERNEL: set by the build where rowkernel_x87.S is assembled.
#if defined(SORAPIKA_X87_KERNEL)

namespace {

// The interface of the two-pixel kernels in rowkernel_x87.S: one run of
// pixels that share zi0 and ci, its offsets those of engine/rule/x87abi.h.
struct EscapeRun {
  const void* zr0;             // start zr of pixel i at zr0 + i * zr0Stride
  std::ptrdiff_t zr0Stride;    // 16 or 0
  const void* cr;              // cr record of pixel i at cr + i * crStride
  std::ptrdiff_t crStride;     // 16 or 0
  std::int32_t* out;
  std::ptrdiff_t n;            // > 0
  long double zi0;
  long double ci;
};
static_assert(sizeof(long double) == 16);
static_assert(offsetof(EscapeRun, zr0) == X87_RUN_ZR0 && offsetof(EscapeRun, zr0Stride) == X87_RUN_ZR0_STRIDE &&
              offsetof(EscapeRun, cr) == X87_RUN_CR && offsetof(EscapeRun, crStride) == X87_RUN_CR_STRIDE &&
              offsetof(EscapeRun, out) == X87_RUN_OUT && offsetof(EscapeRun, n) == X87_RUN_N &&
              offsetof(EscapeRun, zi0) == X87_RUN_ZI0 && offsetof(EscapeRun, ci) == X87_RUN_CI);

// 16 bytes of cr for the kernel: hi and lo with hi + lo == cr (the "split"
// kernel rebuilds cr with one exact addition), or cr itself.
union CrRecord {
  struct {
    double hi, lo;
  } split;
  long double whole;
};
static_assert(sizeof(CrRecord) == 16);

extern "C" void sorapika_escape_run_split(const EscapeRun* run);
extern "C" void sorapika_escape_run_tbyte(const EscapeRun* run);

// True, with `rec` filled, when cr is the exact sum of two doubles as the
// kernel forms it (fld hi; fadd lo), bit for bit (SplitIntoDoubles).
bool Split(long double cr, CrRecord& rec) { return SplitIntoDoubles(cr, rec.split.hi, rec.split.lo); }

// Pixels per kernel call: the start values of a chunk live on the stack.
constexpr int kChunk = 512;

void Run(int r, int x0, int n, long double pitch, const TDrawParam& p, std::int32_t* out,
         bool maySplit) {
  if (n <= 0) return;
  // The pixel mapping as EscapeCount writes it: each product, then each sum, rounded.
  const long double pi = static_cast<long double>(r) * pitch + p.kaisiI;
  alignas(16) static constexpr long double kZero = 0.0L;

  long double pr[kChunk];
  CrRecord crs[kChunk];
  for (int done = 0; done < n; done += kChunk) {
    const int count = n - done < kChunk ? n - done : kChunk;
    for (int i = 0; i < count; ++i)
      pr[i] = static_cast<long double>(x0 + done + i) * pitch + p.kaisiR;

    EscapeRun run{};
    run.out = out + done;
    run.n = count;
    bool split = maySplit;
    if (p.mandel) {
      // z starts at +0, +0; c is the pixel's point.
      run.zr0 = &kZero;
      run.zr0Stride = 0;
      run.zi0 = 0.0L;
      run.ci = pi;
      for (int i = 0; i < count && split; ++i) split = Split(pr[i], crs[i]);
      if (!split)
        for (int i = 0; i < count; ++i) crs[i].whole = pr[i];
      run.cr = crs;
      run.crStride = sizeof(CrRecord);
    } else {
      // z starts at the pixel's point; c is the Julia constant.
      run.zr0 = pr;
      run.zr0Stride = sizeof(long double);
      run.zi0 = pi;
      run.ci = p.kasanI;
      split = split && Split(p.kasanR, crs[0]);
      if (!split) crs[0].whole = p.kasanR;
      run.cr = crs;
      run.crStride = 0;
    }
    (split ? sorapika_escape_run_split : sorapika_escape_run_tbyte)(&run);
  }
}

}  // namespace

void EscapeRow(int r, int x0, int n, Extended pitch, const TDrawParam& p, std::int32_t* out) {
  Run(r, x0, n, pitch, p, out, true);
}

void EscapeRowWholeCr(int r, int x0, int n, Extended pitch, const TDrawParam& p,
                      std::int32_t* out) {
  Run(r, x0, n, pitch, p, out, false);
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

void EscapeRowWholeCr(int r, int x0, int n, Extended pitch, const TDrawParam& p,
                      std::int32_t* out) {
  EscapeRow(r, x0, n, pitch, p, out);
}

#endif

#include "tests/support/wholecr.h"

#include "engine/rule/rowkernel.h"
#include "engine/rule/rowkernel_run.h"

void EscapeRowWholeCr(int r, int x0, int n, Extended pitch, const TDrawParam& p,
                      std::int32_t* out) {
#if defined(SORAPIKA_X87_KERNEL)
  rowkernel::Run<rowkernel::CrLoad::kWhole>(r, x0, n, pitch, p, out);
#else
  EscapeRow(r, x0, n, pitch, p, out);
#endif
}

// The per-pixel computation of a deep picture.
#include "engine/deep/deepimpl.h"

void DeepPicture::Impl::Prepare() {}

void DeepPicture::Impl::Row(int r, int x0, int x1, std::int32_t* out) const {
  for (int x = x0; x < x1; ++x) out[x - x0] = DirectCount(x, r);
  precise.fetch_add(static_cast<std::uint64_t>(x1 - x0), std::memory_order_relaxed);
}

#include "tests/support/deeptrust.h"

#include <utility>

#include "engine/deep/deeprun.h"

namespace deeptest {

namespace {
// The loop's policy (see deep::BoundPolicy) that takes the bound away.
struct TrustEveryPixel {
  static constexpr bool kTrustEveryPixel = true;
};
}  // namespace

std::unique_ptr<DeepPicture> TrustingPicture(const DeepView& view, int n, bool portable) {
  using Impl = DeepPicture::Impl;
  auto impl = std::make_unique<Impl>(view, n, portable ? deep::StepKernel::kPortable : deep::StepKernel::kBest);
  impl->row = &Impl::RowBy<TrustEveryPixel>;
  return std::make_unique<DeepPicture>(std::move(impl));
}

}  // namespace deeptest

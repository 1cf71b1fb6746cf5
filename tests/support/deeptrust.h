// Deep pictures whose loop trusts the perturbation on every pixel: the error
// bound sends none to MPFR (a step whose bound is too large goes on; |z|^2
// near 4 is decided by the rounded value alone), so that a test can show
// what the bound catches. Their counts may be wrong.
#pragma once

#include <memory>

#include "engine/deep/deepview.h"

namespace deeptest {

// The picture DeepPicture(view, n, portable) would be, with its loop under
// the policy that trusts every pixel. Throws as that constructor does.
std::unique_ptr<DeepPicture> TrustingPicture(const DeepView& view, int n, bool portable);

}  // namespace deeptest

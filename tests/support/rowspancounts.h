// A picture object as the computation of a picture pipeline's spans.
#pragma once

#include <memory>
#include <utility>

#include "engine/pipeline/picturepipeline.h"

// The computation of any picture object with a const, thread-safe
// Row(r, x0, x1, out) that writes the counts of pixels x0 .. x1 - 1 of row r
// (such as the deep zoom's pictures), kept alive by the job.
template <typename Picture>
SpanCounts RowSpanCounts(std::shared_ptr<const Picture> picture) {
  return [picture = std::move(picture)](int r, int x0, int x1, std::int32_t* counts, double*) {
    picture->Row(r, x0, x1, counts);
  };
}

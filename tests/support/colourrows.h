// Rows of colours for a picture of any size, made from rows of escape counts,
// with optional supersampling: the colouring on the writer's side that the
// picture pipeline's coloured rows (engine/pipeline/picturepipeline.h) are
// compared with, and that the benchmarks time.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/rule/drawparam.h"

// Turns rows of counts of the picture `size` * `factor` pixels wide into
// rows of the picture `size` wide: each output pixel is the mean of the
// colours (CountColor) of its `factor` x `factor` sub-pixels, per component,
// a mean halfway between two values rounding up. With factor 1 each pixel is
// its count's colour.
class ColourRows {
 public:
  ColourRows(int size, int factor);
  // The same for counts whose limit is `maxCount` (CountColorUpTo).
  ColourRows(int size, int factor, std::int32_t maxCount);

  int size() const { return size_; }
  int factor() const { return factor_; }

  // Adds one row of size * factor counts (column 0 first) coloured under
  // `p`. Returns true when it completes an output row, which rgb() then
  // holds until the next Add: `size` pixels of red, green, blue bytes. The
  // rows of one output row may come in any order; every `factor` Adds
  // complete one.
  bool Add(const std::int32_t* counts, const TDrawParam& p);
  const std::uint8_t* rgb() const { return rgb_.data(); }

 private:
  int size_, factor_;
  std::int32_t maxCount_ = 600;
  int added_ = 0;                     // sub-rows in the sums so far
  std::vector<std::uint32_t> sums_;   // per output pixel: red, green, blue
  std::vector<std::uint8_t> rgb_;
};

#include "tests/support/colourrows.h"

#include <algorithm>

#include "engine/pipeline/supersample.h"
#include "engine/rule/color.h"

ColourRows::ColourRows(int size, int factor)
    : size_(size),
      factor_(factor),
      sums_(static_cast<std::size_t>(size) * 3, 0),
      rgb_(static_cast<std::size_t>(size) * 3, 0) {}

ColourRows::ColourRows(int size, int factor, std::int32_t maxCount) : ColourRows(size, factor) {
  maxCount_ = maxCount;
}

bool ColourRows::Add(const std::int32_t* counts, const TDrawParam& p) {
  const auto n = static_cast<std::size_t>(size_);
  if (factor_ == 1) {
    for (std::size_t x = 0; x < n; ++x) {
      PutColour(CountColorUpTo(counts[x], maxCount_, p), &rgb_[3 * x]);
    }
    return true;
  }
  const auto k = static_cast<std::size_t>(factor_);
  for (std::size_t x = 0; x < n; ++x) {
    std::uint32_t* sum = &sums_[3 * x];
    for (std::size_t i = 0; i < k; ++i) AddColour(CountColorUpTo(counts[x * k + i], maxCount_, p), sum);
  }
  if (++added_ < factor_) return false;
  added_ = 0;
  const std::uint32_t cells = static_cast<std::uint32_t>(k * k);
  for (std::size_t i = 0; i < 3 * n; ++i) {
    rgb_[i] = MeanOf(sums_[i], cells);
    sums_[i] = 0;
  }
  return true;
}

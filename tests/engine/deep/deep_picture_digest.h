// DeepPicture's counts of a whole picture, on a given number of threads,
// and their digest, so that the counts of one build (the x87 one) can be
// stored small and compared with those of another.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/deep/deepview.h"
#include "engine/number/extended.h"

namespace deepdigest {

// The W x H counts, [r * W + x], rows taken in turn by `threads` threads
// (each in the extended precision mode), every row in two pieces so that
// Row's column range is used too.
inline std::vector<std::int32_t> PictureCounts(const DeepPicture& picture, unsigned threads) {
  const int n = picture.Width(), h = picture.Height();
  std::vector<std::int32_t> counts(static_cast<std::size_t>(n) * h, 0);
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      SetExtendedPrecisionMode();
      for (int r; (r = next.fetch_add(1)) < h;) {
        std::int32_t* row = &counts[static_cast<std::size_t>(r) * n];
        const int split = (r * 7) % (n + 1);
        picture.Row(r, 0, split, row);
        picture.Row(r, split, n, row + split);
      }
    });
  }
  for (auto& th : pool) th.join();
  return counts;
}

// FNV-1a (64 bits) over the counts in [r * n + x] order, each as four
// little-endian bytes, in hexadecimal.
inline std::string Digest(const std::vector<std::int32_t>& counts) {
  std::uint64_t h = 0xCBF29CE484222325ULL;
  for (const std::int32_t c : counts) {
    for (int i = 0; i < 4; ++i) {
      h ^= (static_cast<std::uint32_t>(c) >> (8 * i)) & 0xFF;
      h *= 0x100000001B3ULL;
    }
  }
  static const char* const hex = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) s[static_cast<std::size_t>(i)] = hex[h & 15];
  return s;
}

inline std::string PictureDigest(const DeepView& view, int n, unsigned threads) {
  const DeepPicture picture(view, n);
  return Digest(PictureCounts(picture, threads));
}

}  // namespace deepdigest

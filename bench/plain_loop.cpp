// The escape-time rule written as one plain single-threaded loop over the
// pixels of the default view at any size, the yardstick for the renderer:
//
//   sorapika-plain-loop N [STRIDE]
//
// computes every STRIDE-th row (default 1: every row) of the N x N picture
// and prints the seconds taken and the estimate for all N rows.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/plain_rule.h"
#include "engine/rule/drawparam.h"
#include "engine/number/extended.h"
#include "engine/view/settings.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: sorapika-plain-loop N [STRIDE]\n", stderr);
    return 2;
  }
  const int n = std::atoi(argv[1]);
  const int stride = argc > 2 ? std::atoi(argv[2]) : 1;
  if (n < 1 || stride < 1) return 2;
  SetExtendedPrecisionMode();
  TSettingRec rec;
  DefaultSetting(rec);
  const TDrawParam p = DeriveDrawParam(rec);
  const Extended pitch = p.range * (Extended(1) / Extended(n));
  std::vector<int> row(static_cast<std::size_t>(n));
  long long steps = 0;
  int rows = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < n; r += stride, ++rows) {
    for (int x = 0; x < n; ++x) {
      const Extended cr = x * pitch + p.kaisiR;
      const Extended ci = r * pitch + p.kaisiI;
      const int k = PlainCount(cr, ci);
      row[static_cast<std::size_t>(x)] = k;
      steps += k - 1;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d of %d rows, %lld steps, %.3f s, %.3f s for all rows, %.2f ns a step\n", rows, n, steps,
              seconds, seconds * n / rows, seconds * 1e9 / static_cast<double>(steps));
  return row[0] == 0;  // keeps the loop's results alive
}

// Whole pictures: the two-pixel row kernel on one thread and the row
// pipeline on one and on all threads, beside the escape-time rule written
// directly in one plain single-threaded loop. Compare the ratios within one
// run (the machine is shared):
//   sorapika-bench --benchmark_filter='PlainLoop|RowKernel|Pipeline'
#include <benchmark/benchmark.h>

#include <thread>

#include "engine/escape.h"
#include "engine/rowkernel.h"
#include "engine/rowpipeline.h"

namespace {

TDrawParam View(int which) {
  TSettingRec rec;
  DefaultSetting(rec);
  if (which == 1) {  // a small square inside the main cardioid: every count 600
    rec.kaisiR = -0.25L;
    rec.kaisiI = -0.0625L;
    rec.range = 0.125L;
  }
  if (which == 2) rec.mandel = 0;  // the default Julia set
  return DeriveDrawParam(rec);
}

const char* ViewName(int which) {
  return which == 0 ? "default" : which == 1 ? "all600" : "julia";
}

// The rule as written, one pixel after another.
void PlainLoop(benchmark::State& state) {
  SetExtendedPrecisionMode();
  const TDrawParam p = View(static_cast<int>(state.range(0)));
  state.SetLabel(ViewName(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    const long double pitch = p.range * 0.0025L;
    for (int r = 0; r < 400; ++r) {
      for (int x = 0; x < 400; ++x) {
        const long double pr = x * pitch + p.kaisiR;
        const long double pi = r * pitch + p.kaisiI;
        long double zr = 0, zi = 0, cr = pr, ci = pi;
        if (!p.mandel) {
          zr = pr;
          zi = pi;
          cr = p.kasanR;
          ci = p.kasanI;
        }
        int n = 1;
        for (;;) {
          const long double nzr = (zr * zr - zi * zi) + cr;
          const long double nzi = (zr * zi) * 2 + ci;
          zr = nzr;
          zi = nzi;
          ++n;
          if (n == 600) break;
          if (zr * zr + zi * zi > 4) break;
        }
        countGrid[x * 400 + r].store(n, std::memory_order_relaxed);
      }
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(PlainLoop)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same picture row by row through EscapeRow on one thread.
void RowKernel(benchmark::State& state) {
  SetExtendedPrecisionMode();
  const TDrawParam p = View(static_cast<int>(state.range(0)));
  state.SetLabel(ViewName(static_cast<int>(state.range(0))));
  std::int32_t row[kPictureSize];
  for (auto _ : state) {
    const long double pitch = PitchOf(p.range);
    for (int r = 0; r < kPictureSize; ++r) {
      EscapeRow(r, 0, kPictureSize, pitch, p, row);
      for (int x = 0; x < kPictureSize; ++x) SetCount(x, r, row[x]);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(RowKernel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The pipeline with a consumer that takes every row into countGrid.
void Pipeline(benchmark::State& state) {
  SetExtendedPrecisionMode();
  const int which = static_cast<int>(state.range(0));
  const auto threads = static_cast<unsigned>(state.range(1));
  const TDrawParam p = View(which);
  RowPipeline pipeline(threads);
  state.SetLabel(std::string(ViewName(which)) + ", " + std::to_string(pipeline.threadCount()) +
                 " threads");
  RowPipeline::Row row;
  for (auto _ : state) {
    ClearCountGrid();
    pipeline.Start(p, PitchOf(p.range));
    for (int r = 0; r < kPictureSize; ++r) {
      pipeline.TakeRow(r, row);
      for (int x = 0; x < kPictureSize; ++x) SetCount(x, r, row[x]);
    }
  }
}
BENCHMARK(Pipeline)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

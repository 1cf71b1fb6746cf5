// Whole pictures: the row pipeline on one and on all threads, beside the
// escape-time rule written directly in one plain single-threaded loop.
#include <benchmark/benchmark.h>

#include <thread>

#include "engine/escape.h"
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
  return DeriveDrawParam(rec);
}

const char* ViewName(int which) { return which == 0 ? "default" : "all600"; }

// The rule as written, one pixel after another.
void PlainLoop(benchmark::State& state) {
  SetExtendedPrecisionMode();
  const TDrawParam p = View(static_cast<int>(state.range(0)));
  state.SetLabel(ViewName(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    const long double pitch = p.range * 0.0025L;
    for (int r = 0; r < 400; ++r) {
      for (int x = 0; x < 400; ++x) {
        const long double cr = x * pitch + p.kaisiR;
        const long double ci = r * pitch + p.kaisiI;
        long double zr = 0, zi = 0;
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
BENCHMARK(PlainLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

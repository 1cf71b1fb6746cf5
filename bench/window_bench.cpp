// The window's drawing from Button1Click to its end (last row painted, start
// caption restored), beside the engine's pipeline alone on the same views:
// the worker's taking of rows, the grid and the 400 hand-offs are what the
// window adds. Offscreen platform unless QT_QPA_PLATFORM says otherwise.
// HandOffs: 400 row hand-offs with their paint and nothing to compute.
//   sorapika-window-bench --benchmark_filter='WindowDrawingExec|EngineAlone|HandOffs'
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>

#include "engine/rule/escape.h"
#include "engine/number/numtext.h"
#include "engine/pipeline/renderworker.h"
#include "engine/pipeline/rowpipeline.h"
#include "platform/processors.h"
#include "platform/thread.h"
#include "tests/ui/window_support.h"
#include "ui/drawing.h"
#include "ui/form1.h"

namespace {

struct BenchView {
  const char* name;
  const char* kaisiR;
  const char* kaisiI;
  const char* range;
};

const BenchView kViews[] = {
    {"default", "-2", "-1.25", "2.5"},
    {"all600", "-0.25", "-0.0625", "0.125"},
    {"far", "10", "10", "1"},
};

TDrawParam EngineParam(const BenchView& v) {
  TSettingRec rec;
  DefaultSetting(rec);
  rec.kaisiR = ParseReal(v.kaisiR).value();
  rec.kaisiI = ParseReal(v.kaisiI).value();
  rec.range = ParseReal(v.range).value();
  return DeriveDrawParam(rec);
}

void WindowDrawing(benchmark::State& state) {
  const BenchView& v = kViews[state.range(0)];
  state.SetLabel(v.name);
  Form1->kaisiRF->SetText(v.kaisiR);
  Form1->kaisiIF->SetText(v.kaisiI);
  Form1->rangeF->SetText(v.range);
  for (auto _ : state) {
    Form1->Button1Click(Form1->Button1);
    if (!ProcessEventsUntil(DrawingEnded)) state.SkipWithError("the drawing did not end");
  }
}

// The same, with the event loop run as the program runs it (exec), ended by
// the File menu's change at the end of the drawing.
void WindowDrawingExec(benchmark::State& state) {
  const BenchView& v = kViews[state.range(0)];
  state.SetLabel(v.name);
  Form1->kaisiRF->SetText(v.kaisiR);
  Form1->kaisiIF->SetText(v.kaisiI);
  Form1->rangeF->SetText(v.range);
  for (auto _ : state) {
    QEventLoop loop;
    QObject::connect(Form1->K1, &QAction::changed, &loop, [&loop] {
      if (DrawingEnded()) loop.quit();
    });
    Form1->Button1Click(Form1->Button1);
    loop.exec();
  }
}

// What the worker does without the window: the same pipeline, every row
// taken in order and written into the grid.
void EngineAlone(benchmark::State& state) {
  const BenchView& v = kViews[state.range(0)];
  state.SetLabel(v.name);
  static RowPipeline pipeline(DefaultThreadCount());
  const TDrawParam p = EngineParam(v);
  RowPipeline::Row row;
  for (auto _ : state) {
    pipeline.Start(p, PitchOf(p.range));
    ClearCountGrid();
    for (int r = 0; r < kPictureSize; ++r) {
      if (!pipeline.TakeRow(r, row)) state.SkipWithError("cancelled");
      for (int x = 0; x < kPictureSize; ++x) SetCount(x, r, row[x]);
    }
  }
}

// A thread that hands 400 rows over to the window, as the worker does,
// each painted by PaintRow from counts already at hand.
class HandOffThread : public TThread {
 protected:
  void Execute() override {
    std::int32_t counts[kPictureSize];
    for (int x = 0; x < kPictureSize; ++x) counts[x] = 2 + x % 50;
    for (int r = 0; r < kPictureSize; ++r)
      if (!Synchronize([&] { PaintRow(r, counts); })) return;
  }
};

void HandOffs(benchmark::State& state) {
  state.SetLabel("400 hand-offs");
  Form1->screen->Canvas();  // the picture exists, as after a start
  for (auto _ : state) {
    HandOffThread thread;
    thread.Start();
    if (!ProcessEventsUntil([&] { return thread.Finished(); })) state.SkipWithError("hung");
    thread.WaitFor();
  }
}

BENCHMARK(HandOffs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowDrawing)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowDrawingExec)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EngineAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  new TForm1;
  Form1->show();
  // The first paint of the window (fonts and all) before any timing.
  Form1->repaint();
  QCoreApplication::processEvents();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete Form1;
  return 0;
}

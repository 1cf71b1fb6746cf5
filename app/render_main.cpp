// sorapika-render: draws one picture without a window, as the window draws it
// after the same settings file has been loaded and started.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "app/render_deep.h"
#include "app/render_files.h"
#include "app/render_input.h"
#include "app/render_movie.h"
#include "app/render_options.h"
#include "app/render_output.h"
#include "app/render_progress.h"
#include "app/render_view.h"
#include "engine/rule/drawparam.h"
#include "engine/rule/escape.h"
#include "engine/number/numtext.h"
#include "engine/view/panel.h"
#include "engine/pipeline/picturepipeline.h"
#include "engine/view/settings.h"
#include "platform/errortext.h"
#include "platform/filenames.h"
#include "platform/picturefile.h"
#include "platform/picturestream.h"
#include "platform/processors.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

// Draws the picture into the outputs; the exit status, or the signal that
// interrupted the drawing as a negative number.
int Render(const Options& o, Outputs& outputs) {
  std::optional<Output>& bmp = outputs.bmp;
  std::optional<Output>& png = outputs.png;
  std::optional<Output>& counts = outputs.counts;
  const int size = o.size;
  const int k = o.supersample;
  const int sub = size * k;  // the computed picture: K x K sub-pixels a pixel
  // The threads first: a run that cannot have them writes nothing, not even
  // a header into a pipe. A PNG is stored top-down, a BMP bottom-up but
  // written at any row's place.
  PictureShape shape;
  shape.size = size;
  shape.factor = k;
  shape.order = o.png ? RowOrder::kDownward : RowOrder::kUpward;
  shape.colours = o.bmp || o.png;
  shape.counts = o.counts.has_value();
  std::string error;
  // A deep view: its reference orbits once, its rows by perturbation. It
  // outlives the pipeline's threads, which stop its spans first.
  std::optional<DeepRows> deepRows;
  if (o.deep.any()) {
    try {
      deepRows.emplace(MakeDeepView(o.deep, drawParam), sub);
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "sorapika-render: the deep view cannot be drawn: %s\n", e.what());
      return 2;
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "sorapika-render: not enough memory for the reference orbit of %ld points\n",
                   MakeDeepView(o.deep, drawParam).maxCount);
      return 1;
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "sorapika-render: cannot start the reference orbit's thread: %s\n",
                   e.code().message().c_str());
      return 1;
    }
  }
  const std::unique_ptr<PicturePipeline> pipeline =
      PicturePipeline::Create(shape, o.threads, error, ComputeThreadStarter());
  const DeepRowsStopper stopDeepRows{deepRows ? &*deepRows : nullptr};
  if (!pipeline) {
    std::fprintf(stderr, "sorapika-render: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<PictureRowWriter> bmpWriter, pngWriter;
  if (const int opened = outputs.OpenWithWriters(MonitoredSignals(), size, o.threads, bmpWriter, pngWriter)) {
    return opened;
  }
  std::vector<std::int32_t> grid;
  try {
    if (counts) grid.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), kNotComputed);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "sorapika-render: not enough memory for the counts of %d x %d pixels\n", size, size);
    return 1;
  }

  std::optional<Monitor> started;
  try {
    started.emplace(
        [&pipeline, &deepRows] {
          pipeline->Cancel();
          if (deepRows) deepRows->Stop();
        },
        !o.quiet && ::isatty(STDERR_FILENO) == 1, std::int64_t{o.repeat} * size,
        deepRows ? std::function<std::uint64_t()>([&deepRows] { return deepRows->steps(); })
                 : std::function<std::uint64_t()>());
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "sorapika-render: cannot start the progress thread: %s\n", e.code().message().c_str());
    return 1;
  }
  Monitor& monitor = *started;
  const auto interrupted = [&] { return monitor.interrupted() != 0; };
  const auto cannotWrite = [&](const Output& out) {
    monitor.Stop();
    if (interrupted()) return -monitor.interrupted();
    out.ReportFailure();
    return 1;
  };

  // Each repetition is one picture through the pipeline, the next one queued
  // while the rows of the one before are taken, so that the threads never
  // wait between them; only the last one is written.
  const PictureJob job =
      deepRows ? PictureJob{deepRows->Counts(), deepRows->Colours(drawParam)}
               : PictureJob{ExtendedSpanCounts(drawParam, PitchOf(drawParam.range, sub)), WindowSpanColours(drawParam)};
  std::int64_t queued = 0;
  for (; queued < std::min<std::int64_t>(o.repeat, 2); ++queued) pipeline->Queue(job);
  FinishedRow row;
  const std::int64_t rows = std::int64_t{o.repeat} * size;
  for (std::int64_t done = 0; done < rows; ++done) {
    if (interrupted() || !pipeline->Next(row)) {
      monitor.Stop();
      if (interrupted()) return -monitor.interrupted();
      std::fputs("sorapika-render: the drawing was interrupted\n", stderr);
      return 1;
    }
    if (row.index == 0 && queued < o.repeat) {
      pipeline->Queue(job);
      ++queued;
    }
    monitor.RowsDone(done + 1);
    if (row.picture + 1 != o.repeat) continue;
    if (counts) {
      for (int x = 0; x < size; ++x) grid[static_cast<std::size_t>(x) * size + row.r] = row.counts[x];
    }
    if (bmpWriter && !bmpWriter->WriteRow(row.r, row.rgb)) return cannotWrite(*bmp);
    if (pngWriter && !pngWriter->WriteRow(row.r, row.rgb)) return cannotWrite(*png);
  }
  // Ctrl+C still counts while the files are completed: nothing unfinished
  // is put in place.
  if (counts && !(WriteCounts(*counts->device, grid, interrupted) && !interrupted() && counts->file->Commit())) {
    return cannotWrite(*counts);
  }
  if (bmp && !(bmpWriter->Finish() && !interrupted() && bmp->file->Commit())) return cannotWrite(*bmp);
  if (png && !(pngWriter->Finish() && !interrupted() && png->file->Commit())) return cannotWrite(*png);
  monitor.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseArguments(argc, argv);
  RefuseSameFiles(o);
  // A reader that goes away is a failed write (EPIPE), not the end.
  std::signal(SIGPIPE, SIG_IGN);
  // A movie's --png is a pattern of frame files, which the movie opens itself.
  Outputs outputs(StillOutputOptions(o));
  // Blocked before any thread starts, so that only the monitor takes them.
  const sigset_t monitored = MonitoredSignals();
  pthread_sigmask(SIG_BLOCK, &monitored, nullptr);
  InitDecimalSeparatorFromLocale();
  SetExtendedPrecisionMode();

  // The record passes through the settings panel as the window's does: shown
  // as texts, then read back with the panel's conversions.
  const auto drawRecord = [&outputs](TSettingRec kariSettei, const Options& with) {
    if (!ReadSettingState(ShowSettingState(kariSettei), kariSettei)) Fail(kInputErrorMessage);
    settei = kariSettei;
    drawParam = DeriveDrawParam(settei);
    if (with.deep.any() && with.movie.smooth) {
      Refuse("--smooth takes views of the extended arithmetic: a deep view (--centre, or arithmetic = exact) "
             "is drawn with the integer colouring");
    }
    if (with.movie.zoomTo) return RenderMovie(with, kariSettei);
    if (with.movie.smooth) return RenderSmoothStill(with, outputs, kariSettei);
    return Render(with, outputs);
  };
  int status = 0;
  if (o.view) {
    status = RenderView(LoadInputView(*o.view, InputTakes::kViewText), o, drawRecord);
  } else if (o.settings) {
    status = drawRecord(LoadInputView(*o.settings, InputTakes::kRecord).rec, o);
  } else {
    TSettingRec defaults;
    DefaultSetting(defaults);
    status = drawRecord(defaults, o);
  }
  // The unfinished files go first; then end as the signal asked.
  outputs.Discard();
  if (status < 0) DieBy(-status);
  return status;
}

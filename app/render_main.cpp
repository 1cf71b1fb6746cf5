// sorapika-render: draws one picture without a window, as the window draws it
// after the same settings file has been loaded and started.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/render_deep.h"
#include "app/render_options.h"
#include "app/render_output.h"
#include "app/render_progress.h"
#include "engine/drawparam.h"
#include "engine/escape.h"
#include "engine/numtext.h"
#include "engine/panel.h"
#include "engine/picturerows.h"
#include "engine/rowpipeline.h"
#include "engine/settings.h"
#include "platform/errortext.h"
#include "platform/filenames.h"
#include "platform/picturefile.h"
#include "platform/picturestream.h"

namespace {

// zlib's fastest level: a picture's rows go into the file as fast as they
// are computed, and fractal pictures compress well even so.
constexpr int kPngLevel = 1;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

// The record that the load command puts into the panel, or the message that
// the load command shows instead.
TSettingRec LoadSettings(const std::string& path) {
  if (!FileExists(path)) Fail(path + kNotFoundSuffix);
  TSettingRec rec;
  const FileStatus st = ReadSettingFile(path, rec);
  if (st.step == FileStep::kRead) Fail(kNotSettingFileMessage);
  if (!st.ok()) Fail(ErrorReportText(SettingFileErrorText(path, st)));
  return rec;
}

// Draws the picture into the outputs; the exit status, or the signal that
// interrupted the drawing as a negative number.
int Render(const Options& o) {
  std::optional<Output> bmp, png, counts;
  if (o.bmp) bmp.emplace(Output{*o.bmp});
  if (o.png) png.emplace(Output{*o.png});
  if (o.counts) counts.emplace(Output{*o.counts});
  for (auto* out : {&counts, &bmp, &png}) {
    if (*out && !(*out)->Open()) {
      std::fprintf(stderr, "sorapika-render: cannot write %s\n", (*out)->path.c_str());
      return 1;
    }
  }
  const int size = o.size;
  const int k = o.supersample;
  const int sub = size * k;  // the computed picture: K x K sub-pixels a pixel
  std::unique_ptr<PictureRowWriter> bmpWriter, pngWriter;
  if (bmp && !(bmpWriter = NewBmpRowWriter(bmp->device, size, size))) {
    std::fprintf(stderr, "sorapika-render: cannot write %s\n", bmp->path.c_str());
    return 1;
  }
  if (png && !(pngWriter = NewPngRowWriter(png->device, size, size, kPngLevel))) {
    std::fprintf(stderr, "sorapika-render: cannot write %s\n", png->path.c_str());
    return 1;
  }
  std::vector<std::int32_t> grid;
  try {
    if (counts) grid.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), kNotComputed);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "sorapika-render: not enough memory for the counts of %d x %d pixels\n", size, size);
    return 1;
  }

  // A PNG is stored top-down, a BMP bottom-up but written at any row's place.
  const RowOrder order = png ? RowOrder::kDownward : RowOrder::kUpward;
  const Extended pitch = PitchOf(drawParam.range, sub);
  const bool pictures = bmp || png;

  // A deep view: its reference orbits once, its rows by perturbation.
  std::optional<DeepRows> deepRows;
  if (o.deep.any()) deepRows.emplace(MakeDeepView(o.deep, drawParam), sub);

  RowPipeline pipeline(o.threads);
  const DeepRowsStopper stopDeepRows{deepRows ? &*deepRows : nullptr};
  Monitor monitor(pipeline, !o.quiet && ::isatty(STDERR_FILENO) == 1, std::int64_t{o.repeat} * size,
                  deepRows ? std::function<std::uint64_t()>([&] { return deepRows->steps(); })
                           : std::function<std::uint64_t()>());
  ColourRows colours(size, k, deepRows ? deepRows->maxCount() : kMaxCount);
  std::vector<std::int32_t> row;
  const auto interrupted = [&] { return monitor.interrupted() != 0; };
  const auto cannotWrite = [&](const Output& out) {
    monitor.Stop();
    if (interrupted()) return -monitor.interrupted();
    std::fprintf(stderr, "sorapika-render: cannot write %s\n", out.path.c_str());
    return 1;
  };
  for (long rep = 0; rep < o.repeat; ++rep) {
    const bool last = rep + 1 == o.repeat;
    if (deepRows) {
      pipeline.Start(deepRows->Span(), sub, order);
    } else {
      pipeline.Start(drawParam, pitch, sub, order);
    }
    for (int i = 0; i < sub; ++i) {
      const int r = order == RowOrder::kUpward ? i : sub - 1 - i;
      if (interrupted() || !pipeline.TakeRow(r, row)) {
        monitor.Stop();
        if (interrupted()) return -monitor.interrupted();
        std::fputs("sorapika-render: the drawing was interrupted\n", stderr);
        return 1;
      }
      monitor.RowsDone(std::int64_t{rep} * size + (i + 1) / k);
      if (!last) continue;
      if (counts) {
        for (int x = 0; x < size; ++x) grid[static_cast<std::size_t>(x) * size + r] = row[x];
      }
      if (pictures && colours.Add(row.data(), drawParam)) {
        const int y = r / k;
        if (bmpWriter && !bmpWriter->WriteRow(y, colours.rgb())) return cannotWrite(*bmp);
        if (pngWriter && !pngWriter->WriteRow(y, colours.rgb())) return cannotWrite(*png);
      }
    }
  }
  // Ctrl+C still counts while the files are completed: nothing unfinished
  // is put in place.
  if (counts && !(WriteCounts(*counts->device, grid, interrupted) && !interrupted() && (counts->sink->Commit() == PictureSaveError::kNone))) {
    return cannotWrite(*counts);
  }
  if (bmp && !(bmpWriter->Finish() && !interrupted() && (bmp->sink->Commit() == PictureSaveError::kNone))) return cannotWrite(*bmp);
  if (png && !(pngWriter->Finish() && !interrupted() && (png->sink->Commit() == PictureSaveError::kNone))) return cannotWrite(*png);
  monitor.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseArguments(argc, argv);
  // Blocked before any thread starts, so that only the monitor takes them.
  const sigset_t monitored = MonitoredSignals();
  pthread_sigmask(SIG_BLOCK, &monitored, nullptr);
  InitDecimalSeparatorFromLocale();
  SetExtendedPrecisionMode();

  // The record passes through the settings panel as the window's does: shown
  // as texts, then read back with the panel's conversions.
  TSettingRec kariSettei;
  if (o.settings) {
    kariSettei = LoadSettings(*o.settings);
  } else {
    DefaultSetting(kariSettei);
  }
  if (!ReadSettingState(ShowSettingState(kariSettei), kariSettei)) Fail(kInputErrorMessage);
  settei = kariSettei;
  drawParam = DeriveDrawParam(settei);

  const int status = Render(o);
  // The unfinished files are gone with Render's outputs; now end as the
  // signal asked.
  if (status < 0) DieBy(-status);
  return status;
}

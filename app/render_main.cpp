// sorapika-render: draws one picture without a window, as the window draws it
// after the same settings file has been loaded and started.
#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "engine/drawparam.h"
#include "engine/escape.h"
#include "engine/numtext.h"
#include "engine/panel.h"
#include "engine/rowpipeline.h"
#include "engine/settings.h"
#include "platform/errortext.h"
#include "platform/filenames.h"
#include "platform/picturefile.h"

namespace {

constexpr const char* kUsage =
    "usage: sorapika-render [--settings FILE] [--bmp FILE] [--counts FILE] [--threads N] "
    "[--repeat N] [--help]\n";

constexpr const char* kHelp =
    "Draws the 400 x 400 picture of a settings file (.spk), or of the built-in defaults,\n"
    "exactly as the window draws it after loading that file and starting.\n"
    "  --settings FILE  settings file to draw (default: the built-in defaults)\n"
    "  --bmp FILE       write the picture as a 24-bit BMP file\n"
    "  --counts FILE    write the 160000 escape counts as little-endian int32,\n"
    "                   cell [x][r] (r = 0 the bottom row) at index x * 400 + r\n"
    "  --threads N      compute threads (default: all hardware threads)\n"
    "  --repeat N       draw the picture N times (benchmarks); the outputs hold the last\n";

struct Options {
  std::optional<std::string> settings, bmp, counts;
  unsigned threads = 0;
  long repeat = 1;
};

std::optional<long> PositiveNumber(std::string_view s) {
  long v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < 1) return std::nullopt;
  return v;
}

// Parses the arguments; exits with status 2 on bad ones and 0 for --help.
Options ParseArguments(int argc, char** argv) {
  Options o;
  auto bad = [] {
    std::fputs(kUsage, stderr);
    std::exit(2);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      std::exit(0);
    }
    if (i + 1 >= argc) bad();
    const std::string value = argv[++i];
    if (arg == "--settings" && !o.settings) {
      o.settings = value;
    } else if (arg == "--bmp" && !o.bmp) {
      o.bmp = value;
    } else if (arg == "--counts" && !o.counts) {
      o.counts = value;
    } else if (arg == "--threads") {
      const auto n = PositiveNumber(value);
      if (!n || *n > 4096) bad();
      o.threads = static_cast<unsigned>(*n);
    } else if (arg == "--repeat") {
      const auto n = PositiveNumber(value);
      if (!n) bad();
      o.repeat = *n;
    } else {
      bad();
    }
  }
  return o;
}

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

bool WriteCounts(const QString& path) {
  QByteArray bytes;
  bytes.reserve(kPictureSize * kPictureSize * 4);
  for (const auto& cell : countGrid) {
    const auto v = static_cast<std::uint32_t>(cell.load(std::memory_order_relaxed));
    for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseArguments(argc, argv);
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

  RowPipeline pipeline(o.threads);
  RowPipeline::Row row;
  for (long rep = 0; rep < o.repeat; ++rep) {
    ClearCountGrid();
    pipeline.Start(drawParam, PitchOf(drawParam.range));
    for (int r = 0; r < kPictureSize; ++r) {
      if (!pipeline.TakeRow(r, row)) Fail("sorapika-render: the drawing was interrupted");
      for (int x = 0; x < kPictureSize; ++x) SetCount(x, r, row[x]);
    }
  }

  if (o.counts && !WriteCounts(QString::fromStdString(*o.counts))) {
    Fail("sorapika-render: cannot write " + *o.counts);
  }
  if (o.bmp) {
    const QImage picture = PictureFromCountGrid(drawParam);
    if (SavePictureBmp(picture, QString::fromStdString(*o.bmp)) != PictureSaveError::kNone) {
      Fail("sorapika-render: cannot write " + *o.bmp);
    }
  }
  return 0;
}

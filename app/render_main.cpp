// sorapika-render: draws one picture without a window, as the window draws it
// after the same settings file has been loaded and started.
#include <QString>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

constexpr const char* kUsage =
    "usage: sorapika-render [--settings FILE] [--bmp FILE] [--png FILE] [--counts FILE]\n"
    "                       [--size N] [--supersample K] [--threads N] [--repeat N]\n"
    "                       [--quiet] [--help]\n";

constexpr const char* kHelp =
    "Draws the picture of a settings file (.spk), or of the built-in defaults, exactly\n"
    "as the window draws it after loading that file and starting; at 400 x 400 by\n"
    "default, or the same square of the plane at any size.\n"
    "  --settings FILE    settings file to draw (default: the built-in defaults)\n"
    "  --bmp FILE         write the picture as a 24-bit BMP file (at most 4 GiB:\n"
    "                     sizes up to 37837)\n"
    "  --png FILE         write the picture as an 8-bit RGB PNG file\n"
    "  --counts FILE      write the N x N escape counts as little-endian int32,\n"
    "                     cell [x][r] (r = 0 the bottom row) at index x * N + r;\n"
    "                     the whole grid is held in memory (4 x N x N bytes)\n"
    "  --size N           the picture's width and height, 16..65536 (default 400)\n"
    "  --supersample K    each pixel the mean colour of K x K sub-pixels, 1..8\n"
    "                     (default 1; not with --counts)\n"
    "  --threads N        compute threads (default: all hardware threads)\n"
    "  --repeat N         draw the picture N times (benchmarks); the outputs hold the last\n"
    "  --quiet            no progress line (it is shown only when standard error is a\n"
    "                     terminal and the picture takes more than a second)\n"
    "Without --counts the rows go straight into the files as they are computed, so\n"
    "memory does not grow with the picture. An output is written under a new name\n"
    "and put in place when complete: an interrupted or failed run leaves an existing\n"
    "file of that name as it was.\n"
    "Example, a 4096 x 4096 poster of a saved view, smoothed:\n"
    "  sorapika-render --settings view.spk --size 4096 --supersample 2 --png poster.png\n";

constexpr int kMinSize = 16;
constexpr int kMaxSize = 65536;
constexpr int kMaxSupersample = 8;
// zlib's fastest level: a picture's rows go into the file as fast as they
// are computed, and fractal pictures compress well even so.
constexpr int kPngLevel = 1;

struct Options {
  std::optional<std::string> settings, bmp, png, counts;
  unsigned threads = 0;
  long repeat = 1;
  int size = kPictureSize;
  int supersample = 1;
  bool quiet = false;
};

std::optional<long> PositiveNumber(std::string_view s) {
  long v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < 1) return std::nullopt;
  return v;
}

[[noreturn]] void BadArguments() {
  std::fputs(kUsage, stderr);
  std::exit(2);
}

// A refusal with its reason, then the usage line.
[[noreturn]] void Refuse(const std::string& reason) {
  std::fprintf(stderr, "sorapika-render: %s\n", reason.c_str());
  BadArguments();
}

// Parses the arguments; exits with status 2 on bad ones and 0 for --help.
Options ParseArguments(int argc, char** argv) {
  Options o;
  bool sizeGiven = false, supersampleGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      std::exit(0);
    }
    if (arg == "--quiet") {
      o.quiet = true;
      continue;
    }
    if (i + 1 >= argc) BadArguments();
    const std::string value = argv[++i];
    if (arg == "--settings" && !o.settings) {
      o.settings = value;
    } else if (arg == "--bmp" && !o.bmp) {
      o.bmp = value;
    } else if (arg == "--png" && !o.png) {
      o.png = value;
    } else if (arg == "--counts" && !o.counts) {
      o.counts = value;
    } else if (arg == "--threads") {
      const auto n = PositiveNumber(value);
      if (!n || *n > 4096) BadArguments();
      o.threads = static_cast<unsigned>(*n);
    } else if (arg == "--repeat") {
      const auto n = PositiveNumber(value);
      if (!n) BadArguments();
      o.repeat = *n;
    } else if (arg == "--size" && !sizeGiven) {
      const auto n = PositiveNumber(value);
      if (!n || *n < kMinSize || *n > kMaxSize) {
        Refuse("--size takes a whole number from " + std::to_string(kMinSize) + " to " +
               std::to_string(kMaxSize) + ", not " + value);
      }
      o.size = static_cast<int>(*n);
      sizeGiven = true;
    } else if (arg == "--supersample" && !supersampleGiven) {
      const auto n = PositiveNumber(value);
      if (!n || *n > kMaxSupersample) {
        Refuse("--supersample takes a whole number from 1 to " + std::to_string(kMaxSupersample) +
               ", not " + value);
      }
      o.supersample = static_cast<int>(*n);
      supersampleGiven = true;
    } else {
      BadArguments();
    }
  }
  if (o.counts && o.supersample > 1) {
    Refuse("--supersample cannot go with --counts: the counts are those of the picture's own pixels");
  }
  if (o.bmp && BmpFileSize(o.size, o.size) > kBmpMaxFileSize) {
    const std::string n = std::to_string(o.size);
    Refuse("a BMP file of " + n + " x " + n + " pixels would take " +
           std::to_string(BmpFileSize(o.size, o.size)) +
           " bytes, more than the 4 GiB that the format can hold; use --png");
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

// "m:ss", or "h:mm:ss" from an hour on.
std::string Duration(double seconds) {
  const auto s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

// The signals that end a run early, and the one that ends the monitor.
sigset_t MonitoredSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&set, sig);
  return set;
}

// A thread that takes the ending signals (blocked everywhere else) and
// draws the progress line. A signal cancels the drawing, so that the main
// thread can throw away its unfinished files before the process ends.
class Monitor {
 public:
  Monitor(RowPipeline& pipeline, bool showProgress, long totalRows)
      : pipeline_(pipeline), showProgress_(showProgress), totalRows_(totalRows),
        start_(std::chrono::steady_clock::now()), thread_([this] { Run(); }) {}
  ~Monitor() { Stop(); }
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  void RowsDone(long rows) { rowsDone_.store(rows, std::memory_order_relaxed); }
  // The signal that asked the run to end, or 0.
  int interrupted() const { return interrupted_.load(); }

  // Ends the thread; a progress line that was shown is completed.
  void Stop() {
    if (!thread_.joinable()) return;
    stopping_.store(true);
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
    if (lineShown_) {
      if (interrupted() == 0) Draw();
      std::fputc('\n', stderr);
    }
  }

 private:
  void Run() {
    const sigset_t set = MonitoredSignals();
    const timespec tick{0, 100'000'000};  // at most ten redraws a second
    while (!stopping_.load()) {
      const int sig = sigtimedwait(&set, nullptr, &tick);
      if (sig == SIGUSR1) continue;  // Stop's wake-up: stopping_ is set
      if (sig > 0) {
        interrupted_.store(sig);
        pipeline_.Cancel();
        return;
      }
      if (showProgress_ && Elapsed() >= 1.0) {
        Draw();
        lineShown_ = true;
      }
    }
  }

  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  void Draw() const {
    const long done = rowsDone_.load(std::memory_order_relaxed);
    const double elapsed = Elapsed();
    const std::string left =
        done > 0 ? Duration(elapsed * static_cast<double>(totalRows_ - done) / static_cast<double>(done))
                 : "?";
    std::fprintf(stderr, "\r%3ld%%  %ld/%ld rows  %s elapsed  %s left\x1b[K",
                 done * 100 / totalRows_, done, totalRows_, Duration(elapsed).c_str(), left.c_str());
    std::fflush(stderr);
  }

  RowPipeline& pipeline_;
  const bool showProgress_;
  const long totalRows_;
  const std::chrono::steady_clock::time_point start_;
  std::atomic<long> rowsDone_{0};
  std::atomic<int> interrupted_{0};
  std::atomic<bool> stopping_{false};
  bool lineShown_ = false;  // by the thread until it is joined, then by Stop
  std::thread thread_;
};

// One output file: written under a new name, put in place by Commit.
struct Output {
  std::string path;
  std::unique_ptr<PictureSink> sink = StreamingPictureSink();
  QIODevice* device = nullptr;

  bool Open() { return (device = sink->Open(QString::fromStdString(path))) != nullptr; }
};

// The counts as little-endian int32, written a block at a time; false on a
// failed write or when `stop` turns true between blocks.
template <typename Stop>
bool WriteCounts(QIODevice& device, const std::vector<std::int32_t>& grid, Stop stop) {
  constexpr std::size_t kBlock = 1 << 16;
  std::vector<char> bytes;
  for (std::size_t at = 0; at < grid.size(); at += kBlock) {
    if (stop()) return false;
    const std::size_t n = std::min(kBlock, grid.size() - at);
    bytes.resize(4 * n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = static_cast<std::uint32_t>(grid[at + i]);
      for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
    }
    if (device.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
      return false;
    }
  }
  return true;
}

// Ends the process by `sig` as if it had not been caught.
[[noreturn]] void DieBy(int sig) {
  std::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(sig);
  std::_Exit(128 + sig);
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

  RowPipeline pipeline(o.threads);
  Monitor monitor(pipeline, !o.quiet && ::isatty(STDERR_FILENO) == 1, o.repeat * size);
  ColourRows colours(size, k);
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
    pipeline.Start(drawParam, pitch, sub, order);
    for (int i = 0; i < sub; ++i) {
      const int r = order == RowOrder::kUpward ? i : sub - 1 - i;
      if (interrupted() || !pipeline.TakeRow(r, row)) {
        monitor.Stop();
        if (interrupted()) return -monitor.interrupted();
        std::fputs("sorapika-render: the drawing was interrupted\n", stderr);
        return 1;
      }
      monitor.RowsDone(rep * size + (i + 1) / k);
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

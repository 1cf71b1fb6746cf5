#include "app/render_movie.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/render_files.h"
#include "app/render_options.h"
#include "app/render_output.h"
#include "app/render_progress.h"
#include "app/render_view.h"
#include "engine/drawparam.h"
#include "engine/escape.h"
#include "engine/panel.h"
#include "engine/picturerows.h"
#include "engine/processors.h"
#include "engine/rowpipeline.h"
#include "engine/smoothcolour.h"
#include "engine/viewtext.h"
#include "engine/zoompath.h"
#include "platform/errortext.h"
#include "platform/filenames.h"
#include "platform/picturestream.h"

namespace {

constexpr int kPngLevel = 1;

// The record of a settings file, or the message of the load command.
std::optional<TSettingRec> LoadRecord(const std::string& path, std::string& message) {
  if (!FileExists(path)) {
    message = path + kNotFoundSuffix;
    return std::nullopt;
  }
  TSettingRec rec;
  const FileStatus st = ReadSettingFile(path, rec);
  if (st.step == FileStep::kRead) {
    message = kNotSettingFileMessage;
    return std::nullopt;
  }
  if (!st.ok()) {
    message = ErrorReportText(SettingFileErrorText(path, st));
    return std::nullopt;
  }
  return rec;
}

// The first line of a view text.
constexpr std::string_view kViewTextFirstLine = "sorapika-view 1";

bool IsViewText(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char head[64] = {};
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  std::string_view text(head, n);
  // Blank lines may come before the first line of a view text.
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text.substr(first, kViewTextFirstLine.size()) == kViewTextFirstLine;
}

bool SameColouring(const TDrawParam& a, const TDrawParam& b) {
  return a.setColor == b.setColor && a.outerColor == b.outerColor && a.boundary == b.boundary &&
         a.rn == b.rn && a.rc == b.rc && a.gn == b.gn && a.gc == b.gc && a.bn == b.bn && a.bc == b.bc &&
         a.hanten == b.hanten;
}

bool SameBits(Extended x, Extended y) { return ExtToBytes(x) == ExtToBytes(y); }

// Where each frame's picture goes: a PNG file of the pattern, and the frame
// of a YUV4MPEG2 stream.
class Y4mStream {
 public:
  Y4mStream(int size, long fpsNum, long fpsDen) : size_(size), planes_(3 * Pixels()) {
    header_ = "YUV4MPEG2 W" + std::to_string(size) + " H" + std::to_string(size) + " F" +
              std::to_string(fpsNum) + ":" + std::to_string(fpsDen) + " Ip A1:1 C444 XCOLORRANGE=FULL\n";
  }
  // Row y counted from the top.
  void Row(int y, const std::uint8_t* rgb) {
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(size_);
    for (int x = 0; x < size_; ++x) {
      const Yuv v = RgbToYuv(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
      planes_[at + x] = v.y;
      planes_[Pixels() + at + x] = v.cb;
      planes_[2 * Pixels() + at + x] = v.cr;
    }
  }
  // The header before the first frame, then "FRAME" and the three planes.
  bool Flush(const std::function<bool(const void*, std::size_t)>& write) {
    if (!headerWritten_) {
      if (!write(header_.data(), header_.size())) return false;
      headerWritten_ = true;
    }
    static constexpr char kFrame[] = "FRAME\n";
    return write(kFrame, sizeof kFrame - 1) && write(planes_.data(), planes_.size());
  }

 private:
  std::size_t Pixels() const { return static_cast<std::size_t>(size_) * static_cast<std::size_t>(size_); }
  int size_;
  std::string header_;
  bool headerWritten_ = false;
  std::vector<std::uint8_t> planes_;
};

// Rows of colours of one picture, top row first, from the compute threads.
class FrameRows {
 public:
  FrameRows(RowPipeline& pipeline, unsigned threads, int size, int factor, bool smooth)
      : pipeline_(pipeline), threads_(threads == 0 ? DefaultThreadCount() : threads),
        size_(size), factor_(factor), smooth_(smooth), colours_(size, factor) {}

  void Start(const TDrawParam& p) {
    p_ = p;
    pitch_ = PitchOf(p.range, size_ * factor_);
    next_ = size_ * factor_ - 1;
    band_.clear();  // the last frame's band
    added_ = 0;
    if (!smooth_) pipeline_.Start(p_, pitch_, size_ * factor_, RowOrder::kDownward);
  }

  // The next output row (from the top) into rgb(); false when cancelled.
  bool Next(const std::atomic<bool>& cancelled) {
    for (;;) {
      const int r = next_--;
      if (smooth_) {
        if (!SmoothRow(r, cancelled)) return false;
      } else if (!pipeline_.TakeRow(r, counts_)) {
        return false;
      }
      if (smooth_ ? AddSmooth() : colours_.Add(counts_.data(), p_)) return true;
    }
  }
  const std::uint8_t* rgb() const { return smooth_ ? smoothRgb_.data() : colours_.rgb(); }

 private:
  // Smooth colours of sub-row r, computed in bands of rows shared by the
  // threads; the band is made when its first row is asked for.
  bool SmoothRow(int r, const std::atomic<bool>& cancelled) {
    const int sub = size_ * factor_;
    if (band_.empty() || r < bandLow_) {
      if (cancelled.load()) return false;
      const int rows = std::max(4 * static_cast<int>(threads_), factor_);
      bandLow_ = std::max(0, r - rows + 1);
      const int count = r - bandLow_ + 1;
      band_.assign(static_cast<std::size_t>(count) * static_cast<std::size_t>(sub), 0);
      std::atomic<int> nextRow{0};
      const auto work = [&] {
        SetExtendedPrecisionMode();
        for (int i; (i = nextRow.fetch_add(1)) < count && !cancelled.load();) {
          SmoothColourRow(bandLow_ + i, 0, sub, pitch_, p_, &band_[static_cast<std::size_t>(i) * sub]);
        }
      };
      std::vector<std::thread> pool;
      for (unsigned t = 1; t < threads_; ++t) pool.emplace_back(work);
      work();
      for (auto& t : pool) t.join();
      if (cancelled.load()) return false;
    }
    rowColours_ = &band_[static_cast<std::size_t>(r - bandLow_) * static_cast<std::size_t>(sub)];
    return true;
  }

  bool AddSmooth() {
    const auto n = static_cast<std::size_t>(size_);
    const auto k = static_cast<std::size_t>(factor_);
    sums_.resize(3 * n, 0);
    smoothRgb_.resize(3 * n);
    for (std::size_t x = 0; x < n; ++x) {
      for (std::size_t i = 0; i < k; ++i) {
        const std::uint32_t c = rowColours_[x * k + i];
        sums_[3 * x] += c & 0xFF;
        sums_[3 * x + 1] += (c >> 8) & 0xFF;
        sums_[3 * x + 2] += (c >> 16) & 0xFF;
      }
    }
    if (++added_ < factor_) return false;
    added_ = 0;
    const auto cells = static_cast<std::uint32_t>(k * k);
    for (std::size_t i = 0; i < 3 * n; ++i) {
      smoothRgb_[i] = static_cast<std::uint8_t>((sums_[i] + cells / 2) / cells);
      sums_[i] = 0;
    }
    return true;
  }

  RowPipeline& pipeline_;
  unsigned threads_;
  int size_, factor_;
  bool smooth_;
  TDrawParam p_{};
  Extended pitch_ = 0;
  int next_ = 0;
  std::vector<std::int32_t> counts_;
  ColourRows colours_;
  // Smooth colouring.
  std::vector<std::uint32_t> band_;
  int bandLow_ = 0;
  const std::uint32_t* rowColours_ = nullptr;
  std::vector<std::uint32_t> sums_;
  std::vector<std::uint8_t> smoothRgb_;
  int added_ = 0;
};

}  // namespace

Options StillOutputOptions(const Options& o) {
  Options still = o;
  if (o.movie.zoomTo) still.png.reset();
  return still;
}

int RenderSmoothStill(const Options& o, Outputs& outputs, const TSettingRec& rec) {
  const TDrawParam p = DeriveDrawParam(rec);
  const int size = o.size;
  std::optional<Output>& bmp = outputs.bmp;
  std::optional<Output>& png = outputs.png;
  if (const int opened = outputs.Open(MonitoredSignals()); opened != 0) return opened;
  std::unique_ptr<PictureRowWriter> bmpWriter, pngWriter;
  if (bmp && !(bmpWriter = NewBmpRowWriter(bmp->device, size, size))) {
    bmp->ReportFailure();
    return 1;
  }
  if (png && !(pngWriter = NewPngRowWriter(png->device, size, size, kPngLevel))) {
    png->ReportFailure();
    return 1;
  }
  RowPipeline pipeline(1);  // unused by the smooth rows, but the monitor cancels it
  Monitor monitor(pipeline, !o.quiet && ::isatty(STDERR_FILENO) == 1, o.repeat * size);
  std::atomic<bool> cancelled{false};
  monitor.CancelFlag(&cancelled);
  FrameRows rows(pipeline, o.threads, size, o.supersample, true);
  const auto stop = [&](const Output* out) {
    monitor.Stop();
    if (monitor.interrupted() != 0) return -monitor.interrupted();
    if (out) {
      out->ReportFailure();
    } else {
      std::fputs("sorapika-render: the drawing was interrupted\n", stderr);
    }
    return 1;
  };
  for (long rep = 0; rep < o.repeat; ++rep) {
    const bool last = rep + 1 == o.repeat;
    rows.Start(p);
    for (int y = 0; y < size; ++y) {
      if (monitor.interrupted() != 0 || !rows.Next(cancelled)) return stop(nullptr);
      monitor.RowsDone(rep * size + y + 1);
      if (!last) continue;
      if (bmpWriter && !bmpWriter->WriteRow(size - 1 - y, rows.rgb())) return stop(&*bmp);
      if (pngWriter && !pngWriter->WriteRow(size - 1 - y, rows.rgb())) return stop(&*png);
    }
  }
  const auto interrupted = [&] { return monitor.interrupted() != 0; };
  if (bmp && !(bmpWriter->Finish() && !interrupted() && bmp->file->Commit())) return stop(&*bmp);
  if (png && !(pngWriter->Finish() && !interrupted() && png->file->Commit())) return stop(&*png);
  monitor.Stop();
  return 0;
}

int RenderMovie(const Options& o, const TSettingRec& a) {
  const MovieOptions& m = o.movie;
  // The last frame's view, read as the first one was: a view text or a
  // settings file, told apart by the first line.
  TSettingRec b;
  if (*m.zoomTo == "-" || IsViewText(*m.zoomTo)) {
    const ViewText view = LoadViewText(*m.zoomTo);
    if (view.arithmetic != ViewArithmetic::kExtended) {
      Refuse("--zoom-to: the two views differ in arithmetic: the first is extended, the last exact");
    }
    b = view.rec;
  } else {
    std::string message;
    auto loaded = LoadRecord(*m.zoomTo, message);
    if (!loaded) {
      std::fprintf(stderr, "%s\n", message.c_str());
      return 1;
    }
    b = *loaded;
  }
  if (!ReadSettingState(ShowSettingState(b), b)) {
    std::fprintf(stderr, "%s\n", kInputErrorMessage);
    return 1;
  }
  const TDrawParam pa = DeriveDrawParam(a), pb = DeriveDrawParam(b);
  // Refused as arguments are: the reason, then the usage line, status 2.
  const auto refuse = [](const std::string& reason) -> int { Refuse("--zoom-to: " + reason); };
  if (pa.mandel != pb.mandel) return refuse("the two views are of different sets (Mandelbrot and Julia)");
  if (!pa.mandel && !(SameBits(pa.kasanR, pb.kasanR) && SameBits(pa.kasanI, pb.kasanI))) {
    return refuse("the two views have different Julia constants");
  }
  if (!SameColouring(pa, pb)) return refuse("the two views are coloured differently");
  const ExtendedSquare sa{pa.kaisiR, pa.kaisiI, pa.range}, sb{pb.kaisiR, pb.kaisiI, pb.range};
  if (auto problem = ZoomProblem(sa, sb, m.frames)) return refuse(*problem);

  const long first = m.rangeGiven ? m.first : 0;
  const long last = m.rangeGiven ? m.last : m.frames - 1;
  const int size = o.size;

  // The files of the run: no frame file may be one of them.
  std::vector<NamedFile> inputs;
  if (o.settings) inputs.push_back({"--settings", *o.settings});
  if (o.view && *o.view != "-") inputs.push_back({"--view", *o.view});
  if (*m.zoomTo != "-") inputs.push_back({"--zoom-to", *m.zoomTo});
  // An output that is one of the inputs, or the stream, is refused; the
  // inputs may be one file (a zoom from a view to itself).
  const auto clash = [&inputs](const NamedFile& out) {
    for (const NamedFile& in : inputs) {
      if (auto problem = SameFileProblem({in, out})) return problem;
    }
    return std::optional<std::string>();
  };
  if (m.y4m && *m.y4m != "-") {
    if (auto problem = clash({"--y4m", *m.y4m})) Refuse(*problem);
    inputs.push_back({"--y4m", *m.y4m});
  }

  // The stream, when asked for: a file put in place at the end, or a pipe
  // or standard output written directly.
  std::optional<Output> y4mOut;
  std::optional<Y4mStream> y4m;
  if (m.y4m) {
    y4m.emplace(size, m.fpsNum, m.fpsDen);
    y4mOut.emplace("--y4m", *m.y4m);
    y4mOut->Examine();
    const sigset_t endings = MonitoredSignals();
    int sig = 0;
    const auto signalled = [&] {
      const timespec now{0, 0};
      const int s = sigtimedwait(&endings, nullptr, &now);
      return s > 0 ? s : 0;
    };
    if (!y4mOut->Open(signalled, &sig)) return sig != 0 ? -sig : 1;
  }
  const auto writeY4m = [&](const void* data, std::size_t n) {
    return y4mOut->device->write(static_cast<const char*>(data), static_cast<qint64>(n)) == static_cast<qint64>(n);
  };

  RowPipeline pipeline(o.threads);
  const long frameCount = last - first + 1;
  Monitor monitor(pipeline, !o.quiet && ::isatty(STDERR_FILENO) == 1, frameCount * size);
  monitor.Frames(frameCount);
  std::atomic<bool> cancelled{false};
  monitor.CancelFlag(&cancelled);
  FrameRows rows(pipeline, o.threads, size, o.supersample, m.smooth);
  const auto interrupted = [&] { return monitor.interrupted() != 0; };
  const auto stop = [&](const Output* out) {
    monitor.Stop();
    if (out) {
      out->file->Discard();
      if (!interrupted()) out->ReportFailure();
    }
    if (y4mOut) y4mOut->file->Discard();
    if (interrupted()) return -monitor.interrupted();
    if (!out) std::fputs("sorapika-render: the drawing was interrupted\n", stderr);
    return 1;
  };

  for (long k = first; k <= last; ++k) {
    const long done = k - first;
    monitor.FrameStarted(k, done);
    std::string name;
    if (o.png) {
      name = FrameFileName(*o.png, k);
      if (m.resume && FileExists(name)) {
        monitor.RowsDone((done + 1) * size);
        continue;
      }
    }
    TDrawParam p = pa;
    if (k == m.frames - 1) {
      p = pb;
    } else if (k != 0) {
      const ExtendedSquare s = ZoomFrame(sa, sb, m.frames, k);
      p.kaisiR = s.re;
      p.kaisiI = s.im;
      p.range = s.width;
    }
    std::optional<Output> png;
    std::unique_ptr<PictureRowWriter> pngWriter;
    if (o.png) {
      if (auto problem = clash({"--png", name})) {
        monitor.Stop();
        if (y4mOut) y4mOut->file->Discard();
        Refuse(*problem);
      }
      png.emplace("--png", name);
      png->Examine();
      int sig = 0;
      const auto signalled = [&] { return monitor.interrupted(); };
      if (!png->Open(signalled, &sig)) return stop(sig != 0 ? nullptr : &*png);
      if (!(pngWriter = NewPngRowWriter(png->device, size, size, kPngLevel))) return stop(&*png);
    }
    rows.Start(p);
    for (int y = 0; y < size; ++y) {
      if (interrupted() || !rows.Next(cancelled)) {
        if (png) png->file->Discard();
        return stop(nullptr);
      }
      monitor.RowsDone(done * size + y + 1);
      if (pngWriter && !pngWriter->WriteRow(size - 1 - y, rows.rgb())) return stop(&*png);
      if (y4m) y4m->Row(y, rows.rgb());
    }
    if (png && !(pngWriter->Finish() && !interrupted() && png->file->Commit())) return stop(&*png);
    if (y4m && !y4m->Flush(writeY4m)) return stop(&*y4mOut);
  }
  monitor.FrameStarted(last, frameCount);  // every frame done
  if (y4mOut && !(!interrupted() && y4mOut->file->Commit())) return stop(&*y4mOut);
  monitor.Stop();
  return 0;
}

#include "app/render_movie.h"

#include <unistd.h>

#include <atomic>
#include <system_error>
#include <charconv>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/render_deep.h"
#include "app/render_files.h"
#include "app/render_input.h"
#include "app/render_options.h"
#include "app/render_output.h"
#include "app/render_progress.h"
#include "app/render_view.h"
#include "engine/rule/drawparam.h"
#include "engine/rule/escape.h"
#include "engine/view/panel.h"
#include "engine/pipeline/picturerows.h"
#include "engine/pipeline/picturepipeline.h"
#include "engine/rule/smoothcolour.h"
#include "engine/view/viewtext.h"
#include "engine/view/zoompath.h"
#include "platform/errortext.h"
#include "platform/filenames.h"
#include "platform/picturestream.h"
#include "platform/pngstream.h"
#include "platform/processors.h"

namespace {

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

// The job of one picture of `p`, its sub-pixels `sub` to a side: the
// window's counts and colours, or the smooth ones.
PictureJob JobOf(const TDrawParam& p, int sub, bool smooth) {
  const Extended pitch = PitchOf(p.range, sub);
  if (!smooth) return {ExtendedSpanCounts(p, pitch), WindowSpanColours(p)};
  return {[p, pitch](int r, int x0, int x1, std::int32_t* counts, double* values) {
            SmoothEscapeSpan(r, x0, x1, pitch, p, counts, values);
          },
          [p](int n, const std::int32_t* counts, const double* values, std::uint32_t* colours) {
            SmoothColours(n, counts, values, p, colours);
          }};
}

// The pipeline and the monitor of a run, or the exit status when either
// cannot start.
struct Drawing {
  std::unique_ptr<PicturePipeline> pipeline;
  std::optional<Monitor> monitor;
};

// With `deep` (a movie of deep views) a stop also stops the deep spans, and
// the progress line counts their steps.
int StartDrawing(Drawing& d, const PictureShape& shape, const Options& o, std::int64_t totalRows,
                 const std::shared_ptr<DeepFrames>& deep = nullptr) {
  std::string error;
  d.pipeline = PicturePipeline::Create(shape, o.threads, error, ComputeThreadStarter());
  if (!d.pipeline) {
    std::fprintf(stderr, "sorapika-render: %s\n", error.c_str());
    return 1;
  }
  try {
    PicturePipeline* pipeline = d.pipeline.get();
    d.monitor.emplace(
        [pipeline, deep] {
          pipeline->Cancel();
          if (deep) deep->Stop();
        },
        !o.quiet && ::isatty(STDERR_FILENO) == 1, totalRows,
        deep ? std::function<std::uint64_t()>([deep] { return deep->steps(); }) : std::function<std::uint64_t()>());
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "sorapika-render: cannot start the progress thread: %s\n", e.code().message().c_str());
    return 1;
  }
  return 0;
}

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
  std::unique_ptr<PictureRowWriter> bmpWriter, pngWriter;
  if (const int opened = outputs.OpenWithWriters(MonitoredSignals(), size, o.threads, bmpWriter, pngWriter)) {
    return opened;
  }
  PictureShape shape;
  shape.size = size;
  shape.factor = o.supersample;
  shape.order = png ? RowOrder::kDownward : RowOrder::kUpward;  // a BMP takes rows at their places
  shape.values = true;
  Drawing d;
  if (const int status = StartDrawing(d, shape, o, std::int64_t{o.repeat} * size)) return status;
  Monitor& monitor = *d.monitor;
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
  // The repetitions queued one after another, a picture ahead.
  const PictureJob job = JobOf(p, size * o.supersample, true);
  long queued = 0;
  for (; queued < std::min(o.repeat, 2L); ++queued) d.pipeline->Queue(job);
  FinishedRow row;
  const std::int64_t rows = std::int64_t{o.repeat} * size;
  for (std::int64_t done = 0; done < rows; ++done) {
    if (monitor.interrupted() != 0 || !d.pipeline->Next(row)) return stop(nullptr);
    if (row.index == 0 && queued < o.repeat) {
      d.pipeline->Queue(job);
      ++queued;
    }
    monitor.RowsDone(done + 1);
    if (row.picture + 1 != o.repeat) continue;
    if (bmpWriter && !bmpWriter->WriteRow(row.r, row.rgb)) return stop(&*bmp);
    if (pngWriter && !pngWriter->WriteRow(row.r, row.rgb)) return stop(&*png);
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
  // settings file, told apart by the first line. A first view of the exact
  // arithmetic (--centre, or a view text) makes a movie of deep views, whose
  // last view must be exact too.
  const bool exact = o.deep.any();
  const ViewText lastView = LoadInputView(*m.zoomTo, InputTakes::kEither);
  TSettingRec b = lastView.rec;
  std::optional<ExactView> exactB;
  if (lastView.arithmetic == ViewArithmetic::kExact) exactB = lastView.exact;
  if (exact != exactB.has_value()) {
    Refuse(std::string("--zoom-to: the two views differ in arithmetic: the first is ") +
           (exact ? "exact, the last extended" : "extended, the last exact"));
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
  // Deep views: the first one's centre, width and M as given, the last one's
  // as its text holds them.
  DeepView deepA;
  DecimalSquare da, db;
  if (exact) {
    deepA = MakeDeepView(o.deep, pa);
    if (deepA.maxCount != exactB->maxCount) {
      return refuse("the two views have different maximum counts (" + std::to_string(deepA.maxCount) + " and " +
                    std::to_string(exactB->maxCount) + ")");
    }
    da = {deepA.centreRe, deepA.centreIm, deepA.width};
    db = {exactB->centreRe, exactB->centreIm, exactB->width};
    if (auto problem = ZoomProblem(da, db, m.frames)) return refuse(*problem);
  } else if (auto problem = ZoomProblem(sa, sb, m.frames)) {
    return refuse(*problem);
  }

  const long first = m.rangeGiven ? m.first : 0;
  const long last = m.rangeGiven ? m.last : m.frames - 1;
  const int size = o.size;

  // The files of the run: no frame file may be one of them. The inputs may
  // be one file (a zoom from a view to itself); standard input read as "-"
  // is a file too (a frame named /dev/stdin would replace it).
  std::vector<NamedFile> inputs;
  if (o.settings && *o.settings != "-") inputs.push_back({"--settings", *o.settings});
  if (o.view && *o.view != "-") inputs.push_back({"--view", *o.view});
  if (*m.zoomTo != "-") inputs.push_back({"--zoom-to", *m.zoomTo});
  if (m.y4m && *m.y4m != "-") {
    for (const NamedFile& in : inputs) {
      if (auto problem = SameFileProblem({in, {"--y4m", *m.y4m}})) Refuse(*problem);
    }
  }
  FrameNameCheck frameCheck;
  for (const NamedFile& in : inputs) frameCheck.Add(in);
  if (o.settings && *o.settings == "-") frameCheck.AddDescriptor({"--settings", "-"}, STDIN_FILENO);
  if (o.view && *o.view == "-") frameCheck.AddDescriptor({"--view", "-"}, STDIN_FILENO);
  if (*m.zoomTo == "-") frameCheck.AddDescriptor({"--zoom-to", "-"}, STDIN_FILENO);
  if (m.y4m) frameCheck.Add({"--y4m", *m.y4m});
  if (o.bmp) frameCheck.Add({"--bmp", *o.bmp});
  if (o.counts) frameCheck.Add({"--counts", *o.counts});

  // Every frame's name, made and told before anything is drawn or opened;
  // with --resume the frames whose file is a complete picture of the run
  // are kept (one bit a frame). Distinct frame numbers give distinct names.
  const long frameCount = last - first + 1;
  std::vector<bool> kept(static_cast<std::size_t>(frameCount), false);
  long keptCount = 0;
  const sigset_t endings = MonitoredSignals();
  for (long k = first; k <= last && o.png; ++k) {
    // Millions of names take seconds: a signal ends the run here too.
    if ((k - first) % 4096 == 4095) {
      const timespec now{0, 0};
      if (const int s = sigtimedwait(&endings, nullptr, &now); s > 0) return -s;
    }
    const std::string name = FrameFileName(*o.png, k);
    if (auto problem = frameCheck.Problem(name)) {
      Refuse("--png " + ShownValue(*o.png) +
             (name.empty() ? " gives frame " + std::to_string(k) + " an empty name"
                           : " names frame " + std::to_string(k) + " " + ShownValue(name) + ", which is " + *problem));
    }
    if (m.resume && IsCompletePngFile(name, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size))) {
      kept[static_cast<std::size_t>(k - first)] = true;
      ++keptCount;
    }
  }
  if (m.resume && !o.quiet) std::fprintf(stderr, "sorapika-render: --resume kept %ld of %ld frames\n", keptCount, frameCount);
  // The frames to draw, in order: the first, and the one after each.
  const auto toDraw = [&](long k) {
    while (k <= last && kept[static_cast<std::size_t>(k - first)]) ++k;
    return k;
  };
  const long toDrawCount = frameCount - keptCount;

  // The stream, when asked for: a file put in place at the end, or a pipe
  // or standard output written directly. Its planes are made before it is
  // opened: a run without the memory for them writes nothing.
  std::optional<Output> y4mOut;
  std::optional<Y4mStream> y4m;
  if (m.y4m) {
    y4mOut.emplace("--y4m", *m.y4m);
    y4mOut->Examine();
    try {
      y4m.emplace(size, m.fpsNum, m.fpsDen);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "sorapika-render: not enough memory for the --y4m planes of %d x %d pixels\n", size,
                   size);
      return 1;
    }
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

  const auto frameParam = [&](long k) {
    if (k == m.frames - 1) return pb;
    TDrawParam p = pa;
    if (k != 0) {
      const ExtendedSquare s = ZoomFrame(sa, sb, m.frames, k);
      p.kaisiR = s.re;
      p.kaisiI = s.im;
      p.range = s.width;
    }
    return p;
  };
  PictureShape shape;
  shape.size = size;
  shape.factor = o.supersample;
  shape.order = RowOrder::kDownward;
  shape.values = m.smooth;
  const std::shared_ptr<DeepFrames> deep = exact ? std::make_shared<DeepFrames>() : nullptr;
  Drawing d;
  if (const int status = StartDrawing(d, shape, o, std::int64_t{frameCount} * size, deep)) return status;
  // Declared after the pipeline: the deep spans end before it waits for its
  // threads.
  const DeepFramesStopper stopDeep{deep.get()};
  Monitor& monitor = *d.monitor;
  monitor.Frames(frameCount);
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

  // A frame that cannot start (its reference orbit has no memory or no
  // thread) ends the run; the unfinished files go.
  const auto failed = [&](int status) {
    monitor.Stop();
    if (y4mOut) y4mOut->file->Discard();
    return interrupted() ? -monitor.interrupted() : status;
  };

  // Frames flow through the pipeline one after another: the next one is
  // queued when the first row of the one before is taken, so that the
  // threads go on with it while the last rows are written. Extended frames
  // are queued two ahead. A deep frame is queued one ahead, its reference
  // orbit starting then on its own thread: at most two deep frames (two
  // orbits, up to M points each) are in flight.
  const int sub = size * o.supersample;
  const auto queueFrame = [&](long k) {
    if (!deep) {
      d.pipeline->Queue(JobOf(frameParam(k), sub, m.smooth));
      return 0;
    }
    DeepView view = deepA;
    const DecimalSquare s = ZoomFrame(da, db, m.frames, k);  // A and B themselves at the ends
    view.centreRe = s.re;
    view.centreIm = s.im;
    view.width = s.width;
    try {
      d.pipeline->Queue(deep->Job(view, sub, pa));
      return 0;
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "sorapika-render: frame %ld cannot be drawn: %s\n", k, e.what());
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "sorapika-render: not enough memory for the reference orbit of %ld points of frame %ld\n",
                   view.maxCount, k);
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "sorapika-render: cannot start the reference orbit's thread of frame %ld: %s\n", k,
                   e.code().message().c_str());
    }
    return 1;
  };
  const long ahead = deep ? 1 : 2;
  long queued = 0;
  long nextQueued = toDraw(first);  // the frame to queue next
  for (; queued < std::min<long>(toDrawCount, ahead); ++queued, nextQueued = toDraw(nextQueued + 1)) {
    if (const int status = queueFrame(nextQueued)) return failed(status);
  }
  FinishedRow row;
  for (long k = toDraw(first); k <= last; k = toDraw(k + 1)) {
    const long before = k - first;  // frames before it: drawn, or skipped by --resume
    monitor.FrameStarted(k, before);
    std::optional<Output> png;
    std::unique_ptr<PictureRowWriter> pngWriter;
    if (o.png) {
      const std::string name = FrameFileName(*o.png, k);
      png.emplace("--png", name);
      if (const int status = png->Check()) return failed(status);
      int sig = 0;
      const auto signalled = [&] { return monitor.interrupted(); };
      if (!png->Open(signalled, &sig)) return stop(sig != 0 ? nullptr : &*png);
      if (!(pngWriter = NewRenderPngWriter(png->device, size, o.threads))) {
        return stop(&*png);
      }
    }
    for (int y = 0; y < size; ++y) {
      if (interrupted() || !d.pipeline->Next(row)) {
        if (png) png->file->Discard();
        return stop(nullptr);
      }
      if (row.index == 0 && queued < toDrawCount) {
        if (const int status = queueFrame(nextQueued)) {
          if (png) png->file->Discard();
          return failed(status);
        }
        ++queued;
        nextQueued = toDraw(nextQueued + 1);
      }
      monitor.RowsDone(std::int64_t{before} * size + y + 1);
      if (pngWriter && !pngWriter->WriteRow(row.r, row.rgb)) return stop(&*png);
      if (y4m) y4m->Row(row.index, row.rgb);
    }
    if (deep) deep->FrameDone();
    if (png && !(pngWriter->Finish() && !interrupted() && png->file->Commit())) return stop(&*png);
    if (y4m && !y4m->Flush(writeY4m)) return stop(&*y4mOut);
  }
  monitor.FrameStarted(last, frameCount);  // every frame done
  if (y4mOut && !(!interrupted() && y4mOut->file->Commit())) return stop(&*y4mOut);
  monitor.Stop();
  return 0;
}

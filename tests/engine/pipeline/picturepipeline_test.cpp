// The renderer's picture pipeline: the old row-by-row path's pictures byte for
// byte, rows in order across queued pictures, every span computed once,
// slow rows shared and not blocking the ring, cancels, and threads that
// cannot be started.
#include "engine/pipeline/picturepipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/colourrows.h"
#include "tests/support/rowspancounts.h"
#include "engine/rule/rowkernel.h"
#include "platform/processors.h"
#include "tests/support/ext_literal.h"
#include "tests/support/views.h"

namespace {

// A whole picture as the writer gets it: colours and counts at [r][x].
struct Picture {
  std::vector<std::uint8_t> rgb;
  std::vector<std::int32_t> counts;
  std::vector<int> rows;  // r in the order handed over
  bool operator==(const Picture&) const = default;
};

// The renderer's old path: whole sub-rows from RowPipeline, coloured and
// averaged by ColourRows on the consumer's side.
Picture OldPath(const TDrawParam& p, int size, int factor, RowOrder order) {
  const int sub = size * factor;
  RowPipeline pipeline(2);
  pipeline.Start(p, PitchOf(p.range, sub), sub, order);
  ColourRows colours(size, factor);
  Picture pic;
  pic.rgb.assign(static_cast<std::size_t>(size) * size * 3, 0);
  if (factor == 1) pic.counts.assign(static_cast<std::size_t>(size) * size, kNotComputed);
  std::vector<std::int32_t> row;
  for (int i = 0; i < sub; ++i) {
    const int r = order == RowOrder::kUpward ? i : sub - 1 - i;
    EXPECT_TRUE(pipeline.TakeRow(r, row));
    if (factor == 1) std::copy(row.begin(), row.end(), pic.counts.begin() + static_cast<std::ptrdiff_t>(r) * size);
    if (colours.Add(row.data(), p)) {
      std::copy_n(colours.rgb(), 3 * size, pic.rgb.begin() + static_cast<std::ptrdiff_t>(r / factor) * size * 3);
      pic.rows.push_back(r / factor);
    }
  }
  return pic;
}

// Takes `pictures` pictures from the pipeline; each row must come in order.
std::vector<Picture> TakeAll(PicturePipeline& pipeline, int pictures) {
  const PictureShape& s = pipeline.shape();
  const auto n = static_cast<std::size_t>(s.width);
  const auto h = static_cast<std::size_t>(s.height);
  std::vector<Picture> out(static_cast<std::size_t>(pictures));
  FinishedRow row;
  for (int pic = 0; pic < pictures; ++pic) {
    Picture& p = out[static_cast<std::size_t>(pic)];
    if (s.colours) p.rgb.assign(n * h * 3, 0);
    if (s.counts) p.counts.assign(n * h, kNotComputed);
    for (int i = 0; i < s.height; ++i) {
      if (!pipeline.Next(row)) {
        ADD_FAILURE() << "picture " << pic << " ended at row " << i;
        return out;
      }
      EXPECT_EQ(row.picture, pic);
      EXPECT_EQ(row.index, i);
      EXPECT_EQ(row.r, s.order == RowOrder::kUpward ? i : s.height - 1 - i);
      EXPECT_EQ(row.rgb != nullptr, s.colours);
      EXPECT_EQ(row.counts != nullptr, s.counts);
      p.rows.push_back(row.r);
      const auto at = static_cast<std::size_t>(row.r) * n;
      if (row.rgb) std::copy_n(row.rgb, 3 * n, p.rgb.begin() + static_cast<std::ptrdiff_t>(3 * at));
      if (row.counts) std::copy_n(row.counts, n, p.counts.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  return out;
}

std::unique_ptr<PicturePipeline> Make(const PictureShape& shape, unsigned threads) {
  std::string error;
  auto pipeline = PicturePipeline::Create(shape, threads, error, ComputeThreadStarter());
  EXPECT_NE(pipeline, nullptr) << error;
  return pipeline;
}

PictureJob WindowJob(const TDrawParam& p, int sub) {
  return {ExtendedSpanCounts(p, PitchOf(p.range, sub)), WindowSpanColours(p)};
}

struct Case {
  const char* view;
  int size, factor;
  RowOrder order;
  unsigned threads;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.view << " " << c.size << "x" << c.factor << (c.order == RowOrder::kUpward ? " upward " : " downward ")
      << c.threads << " threads";
}

// Views: the window's default; a square inside the set (every pixel takes
// all the steps); the whole set, mostly quick to escape (for the larger
// pictures, which the tests also run under an emulator); a Julia set.
TDrawParam Named(const std::string& name) {
  if (name == "default") return View(-2.0_x, -1.25_x, 2.5_x);
  if (name == "inside") return View(-0.25_x, -0.0625_x, 0.125_x);
  if (name == "wide") return View(-2.5_x, -2.5_x, 5.0_x);
  return View(-1.5_x, -1.5_x, 3.0_x, false);
}

class PipelineCases : public ::testing::TestWithParam<Case> {};

// Colours and counts of the new pipeline equal the old path's byte for byte,
// for every size (tiny, odd, more units than one), supersampling and thread
// count, and a second picture queued behind the first is the same again.
TEST_P(PipelineCases, EqualToTheOldPathByteForByte) {
  const Case c = GetParam();
  const TDrawParam p = Named(c.view);
  const Picture want = OldPath(p, c.size, c.factor, c.order);
  PictureShape shape;
  shape.width = shape.height = c.size;
  shape.factor = c.factor;
  shape.order = c.order;
  shape.counts = c.factor == 1;
  auto pipeline = Make(shape, c.threads);
  ASSERT_NE(pipeline, nullptr);
  pipeline->Queue(WindowJob(p, c.size * c.factor));
  pipeline->Queue(WindowJob(p, c.size * c.factor));
  const std::vector<Picture> got = TakeAll(*pipeline, 2);
  EXPECT_TRUE(got[0] == want);
  EXPECT_TRUE(got[1] == want);
  FinishedRow row;
  EXPECT_FALSE(pipeline->Next(row));  // nothing more queued
}

// Rows of one unit and of several (a unit is 256 sub-pixels of each of its
// sub-rows), so that also units of one row meet in a slot.
INSTANTIATE_TEST_SUITE_P(Pictures, PipelineCases,
                         ::testing::Values(Case{"default", 1, 1, RowOrder::kDownward, 2},
                                           Case{"default", 2, 3, RowOrder::kUpward, 3},
                                           Case{"julia", 37, 1, RowOrder::kDownward, 1},
                                           Case{"default", 45, 2, RowOrder::kDownward, 4},
                                           Case{"inside", 24, 1, RowOrder::kUpward, 16},
                                           Case{"julia", 33, 3, RowOrder::kUpward, 5},
                                           Case{"wide", 300, 1, RowOrder::kDownward, 12},
                                           Case{"wide", 34, 8, RowOrder::kDownward, 64},
                                           Case{"wide", 261, 1, RowOrder::kUpward, 7}));

// A computation that is a function of the picture, the sub-row and the column,
// so that large pictures cost nothing and every value tells where it was made.
std::int32_t Mark(long picture, int r, int x) {
  return static_cast<std::int32_t>((picture * 7919 + r * 131 + x * 17) % 100000);
}

PictureJob MarkJob(long picture) {
  return {[picture](int r, int x0, int x1, std::int32_t* counts, double*) {
            for (int x = x0; x < x1; ++x) counts[x - x0] = Mark(picture, r, x);
          },
          [](int n, const std::int32_t* counts, const double*, std::uint32_t* colours) {
            for (int i = 0; i < n; ++i) colours[i] = static_cast<std::uint32_t>(counts[i]) * 2654435761u;
          }};
}

// Pictures of different jobs queued one after another come out in order,
// each with its own values, also while the writer queues the next ones as
// it goes (as a movie does) and the ring holds rows of several pictures;
// square pictures and pictures wider or higher than they are high or wide
// (of one unit a row and of several).
TEST(PicturePipeline, QueuedPicturesComeInOrderEachWithItsOwnJob) {
  const struct {
    int width, height;
  } sizes[] = {{23, 23}, {37, 11}, {11, 37}, {700, 5}, {5, 300}};
  for (const auto size : sizes)
  for (const RowOrder order : {RowOrder::kDownward, RowOrder::kUpward}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    PictureShape shape;
    shape.width = size.width;
    shape.height = size.height;
    shape.order = order;
    shape.counts = true;
    auto pipeline = Make(shape, 6);
    ASSERT_NE(pipeline, nullptr);
    constexpr long kPictures = 9;
    long queued = 0;
    for (; queued < 2; ++queued) EXPECT_EQ(pipeline->Queue(MarkJob(queued)), queued);
    FinishedRow row;
    for (long pic = 0; pic < kPictures; ++pic) {
      for (int i = 0; i < shape.height; ++i) {
        ASSERT_TRUE(pipeline->Next(row));
        if (row.index == 0 && queued < kPictures) {
          EXPECT_EQ(pipeline->Queue(MarkJob(queued)), queued);
          ++queued;
        }
        ASSERT_EQ(row.picture, pic);
        ASSERT_EQ(row.index, i);
        ASSERT_EQ(row.r, order == RowOrder::kUpward ? i : shape.height - 1 - i);
        for (int x = 0; x < shape.width; ++x) {
          ASSERT_EQ(row.counts[x], Mark(pic, row.r, x)) << pic << " " << row.r << " " << x;
          const std::uint32_t c = static_cast<std::uint32_t>(Mark(pic, row.r, x)) * 2654435761u;
          ASSERT_EQ(row.rgb[3 * x], c & 0xFF);
          ASSERT_EQ(row.rgb[3 * x + 1], (c >> 8) & 0xFF);
          ASSERT_EQ(row.rgb[3 * x + 2], (c >> 16) & 0xFF);
        }
      }
    }
    EXPECT_FALSE(pipeline->Next(row));
  }
}

// Every sub-pixel of every picture is computed exactly once, in spans that
// stay within one sub-row, whatever the size and factor; the supersampled
// rows are the means of their sub-pixels.
TEST(PicturePipeline, EverySubPixelIsComputedOnce) {
  struct Size { int size, factor; };
  for (const Size s : {Size{1, 8}, Size{5, 3}, Size{257, 1}, Size{700, 1}, Size{130, 2}, Size{63, 8}}) {
    const int sub = s.size * s.factor;
    std::mutex mutex;
    std::vector<int> times(static_cast<std::size_t>(sub) * sub, 0);
    PictureShape shape;
    shape.width = shape.height = s.size;
    shape.factor = s.factor;
    auto pipeline = Make(shape, 5);
    ASSERT_NE(pipeline, nullptr);
    pipeline->Queue({[&](int r, int x0, int x1, std::int32_t* counts, double*) {
                       EXPECT_TRUE(0 <= r && r < sub && 0 <= x0 && x0 < x1 && x1 <= sub) << r << " " << x0 << " " << x1;
                       std::lock_guard lock(mutex);
                       for (int x = x0; x < x1; ++x) {
                         ++times[static_cast<std::size_t>(r) * sub + x];
                         counts[x - x0] = (x * 5 + r * 3) % 256;
                       }
                     },
                     [](int n, const std::int32_t* counts, const double*, std::uint32_t* colours) {
                       for (int i = 0; i < n; ++i) {
                         const auto v = static_cast<std::uint32_t>(counts[i]);
                         colours[i] = v | (255 - v) << 8 | (v / 2) << 16;
                       }
                     }});
    const Picture got = TakeAll(*pipeline, 1)[0];
    EXPECT_EQ(std::count(times.begin(), times.end(), 1), static_cast<std::ptrdiff_t>(times.size()))
        << s.size << "x" << s.factor;
    // The mean of each block, worked out here from the same values.
    const int k = s.factor;
    const int cells = k * k;
    for (int r = 0; r < s.size; ++r) {
      for (int x = 0; x < s.size; ++x) {
        int sum[3] = {0, 0, 0};
        for (int j = 0; j < k; ++j) {
          for (int i = 0; i < k; ++i) {
            const int v = ((x * k + i) * 5 + (r * k + j) * 3) % 256;
            sum[0] += v;
            sum[1] += 255 - v;
            sum[2] += v / 2;
          }
        }
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(got.rgb[(static_cast<std::size_t>(r) * s.size + x) * 3 + c], (sum[c] + cells / 2) / cells)
              << s.size << "x" << k << " at " << x << "," << r;
        }
      }
    }
  }
}

// A picture object with Row(r, x0, x1, out), as the deep zoom has, plugs in
// through RowSpanCounts and gives the window's rule's picture when its rows
// are the row kernel's.
struct KernelPicture {
  TDrawParam p;
  Extended pitch;
  void Row(int r, int x0, int x1, std::int32_t* out) const { EscapeRow(r, x0, x1 - x0, pitch, p, out); }
};

TEST(PicturePipeline, APictureObjectWithRowsPlugsIn) {
  const TDrawParam p = Named("julia");
  PictureShape shape;
  shape.width = shape.height = 70;
  shape.factor = 2;
  auto pipeline = Make(shape, 3);
  ASSERT_NE(pipeline, nullptr);
  auto picture = std::make_shared<const KernelPicture>(KernelPicture{p, PitchOf(p.range, 140)});
  pipeline->Queue({RowSpanCounts(picture), WindowSpanColours(p)});
  picture.reset();  // the job keeps it
  EXPECT_EQ(TakeAll(*pipeline, 1)[0].rgb, OldPath(p, 70, 2, RowOrder::kDownward).rgb);
}

// Values written by the computation reach the colouring beside the counts.
TEST(PicturePipeline, ValuesReachTheColouring) {
  PictureShape shape;
  shape.width = shape.height = 300;
  shape.factor = 2;
  shape.values = true;
  auto pipeline = Make(shape, 3);
  ASSERT_NE(pipeline, nullptr);
  pipeline->Queue({[](int r, int x0, int x1, std::int32_t* counts, double* values) {
                     ASSERT_NE(values, nullptr);
                     for (int x = x0; x < x1; ++x) {
                       counts[x - x0] = 0;
                       values[x - x0] = (x + r) % 200 + 0.25;
                     }
                   },
                   [](int n, const std::int32_t*, const double* values, std::uint32_t* colours) {
                     for (int i = 0; i < n; ++i) colours[i] = static_cast<std::uint32_t>(values[i]);
                   }});
  const Picture got = TakeAll(*pipeline, 1)[0];
  for (int r = 0; r < shape.height; ++r) {
    for (int x = 0; x < shape.width; ++x) {
      int sum = 0;
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) sum += (2 * x + i + 2 * r + j) % 200;
      ASSERT_EQ(got.rgb[(static_cast<std::size_t>(r) * shape.width + x) * 3], (sum + 2) / 4) << x << "," << r;
      ASSERT_EQ(got.rgb[(static_cast<std::size_t>(r) * shape.width + x) * 3 + 1], 0);
    }
  }
}

// A row that takes long is shared by several threads, and while it is being
// computed the other threads go on with the rows after it, as far as the
// ring reaches: the slow row does not hold them back.
TEST(PicturePipeline, ASlowRowIsSharedAndDoesNotBlockTheRing) {
  PictureShape shape;
  shape.width = shape.height = 2048;  // 8 units a row
  shape.colours = false;
  shape.counts = true;
  auto pipeline = Make(shape, 4);
  ASSERT_NE(pipeline, nullptr);
  const int ring = pipeline->ringRows();
  ASSERT_GE(ring, 64);
  std::mutex mutex;
  std::set<std::thread::id> slowRowThreads;
  std::atomic<int> laterRowsDone{0};
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  const int slow = shape.height - 1;  // the first row handed over (top-down)
  pipeline->Queue({[&](int r, int x0, int x1, std::int32_t* counts, double*) {
                     if (r == slow) {
                       {
                         std::lock_guard lock(mutex);
                         slowRowThreads.insert(std::this_thread::get_id());
                       }
                       // Its first unit is held until the rows behind it are
                       // done, or a time limit (a guard against a hang).
                       if (x0 == 0) held.store(true);
                       const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
                       while (x0 == 0 && !release.load() && std::chrono::steady_clock::now() < until) {
                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                       }
                     } else if (r > slow - ring) {
                       if (x1 == shape.width) laterRowsDone.fetch_add(1);
                     }
                     for (int x = x0; x < x1; ++x) counts[x - x0] = r;
                   },
                   {}});
  // One thread of four holds the slow row's first unit until the others have
  // finished its other units and every other row that the ring takes. The
  // thread that took the first unit may come to it after the others are
  // done (it took the unit before the picture was queued): the wait is for
  // both.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while ((!held.load() || laterRowsDone.load() < ring - 1) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(held.load());
  EXPECT_EQ(laterRowsDone.load(), ring - 1);
  {
    std::lock_guard lock(mutex);
    EXPECT_GE(slowRowThreads.size(), 2u);  // not one thread for the whole row
  }
  release.store(true);
  FinishedRow row;
  for (int i = 0; i < shape.height; ++i) {
    ASSERT_TRUE(pipeline->Next(row));
    ASSERT_EQ(row.counts[0], row.r);
    ASSERT_EQ(row.counts[shape.width - 1], row.r);
  }
}

// A cancel ends the picture for a writer that waits, one that comes later,
// and threads held back for room in the ring; the pipeline then ends at once.
TEST(PicturePipeline, CancelReleasesTheWriterAndTheThreads) {
  PictureShape shape;
  shape.width = shape.height = 900;  // 4 units a row
  auto pipeline = Make(shape, 4);
  ASSERT_NE(pipeline, nullptr);
  // Slow units: the writer waits for rows most of the time.
  const PictureJob slow{[](int r, int x0, int x1, std::int32_t* counts, double*) {
                          std::this_thread::sleep_for(std::chrono::milliseconds(2));
                          for (int x = x0; x < x1; ++x) counts[x - x0] = r;
                        },
                        WindowSpanColours(Named("default"))};
  pipeline->Queue(slow);
  pipeline->Queue(slow);
  FinishedRow row;
  ASSERT_TRUE(pipeline->Next(row));
  std::atomic<bool> ended{false};
  int taken = 1;
  std::thread writer([&] {
    FinishedRow r;
    while (pipeline->Next(r)) ++taken;
    ended.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pipeline->Cancel();
  writer.join();
  EXPECT_TRUE(ended.load());
  EXPECT_LT(taken, 2 * shape.height);  // ended by the cancel, not by the last row
  EXPECT_TRUE(pipeline->cancelled());
  EXPECT_FALSE(pipeline->Next(row));
  EXPECT_FALSE(pipeline->Next(row));
  pipeline.reset();  // the threads end at their current unit
}

// Nothing queued: Next returns at once; a picture queued from another thread
// later is computed, and a pipeline ended with pictures queued and never
// taken, its threads waiting for room in the ring, joins them.
TEST(PicturePipeline, NothingQueuedAndNothingTaken) {
  PictureShape shape;
  shape.width = shape.height = 64;
  auto pipeline = Make(shape, 3);
  ASSERT_NE(pipeline, nullptr);
  FinishedRow row;
  EXPECT_FALSE(pipeline->Next(row));
  std::thread([&] { pipeline->Queue(MarkJob(0)); }).join();
  EXPECT_EQ(TakeAll(*pipeline, 1)[0].rows.size(), 64u);
  PictureShape wide;
  wide.width = wide.height = 65536;  // a ring of a few dozen rows
  auto unused = Make(wide, 8);
  ASSERT_NE(unused, nullptr);
  for (int i = 0; i < 2; ++i) unused->Queue(MarkJob(i));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  unused.reset();
}

// The ring's rows are fixed by a memory budget from the row's bytes, not by
// the thread count, within 2 .. 1024 rows.
TEST(PicturePipeline, TheRingIsBoundedWhateverTheThreads) {
  struct Ring { int size, factor; bool counts; };
  for (const Ring s : {Ring{65536, 8, false}, Ring{65536, 1, true}, Ring{4096, 1, false}, Ring{16, 1, true}}) {
    PictureShape shape;
    shape.width = shape.height = s.size;
    shape.factor = s.factor;
    shape.counts = s.counts;
    std::vector<int> rings;
    for (const unsigned threads : {1u, 9u}) {
      auto pipeline = Make(shape, threads);
      ASSERT_NE(pipeline, nullptr);
      EXPECT_EQ(pipeline->threadCount(), threads);
      rings.push_back(pipeline->ringRows());
    }
    EXPECT_EQ(rings[0], rings[1]);
    const std::size_t rowBytes = static_cast<std::size_t>(s.size) * (3 + (s.counts ? 4 : 0));
    EXPECT_LE(static_cast<std::size_t>(rings[0]) * rowBytes, std::max<std::size_t>(std::size_t{8} << 20, 2 * rowBytes));
    EXPECT_GE(rings[0], 2);
    EXPECT_LE(rings[0], 1024);
  }
}

// Thread creation that fails on the n-th thread, as it does for a process
// out of threads.
std::atomic<int> threadsLeft{0};
int CreateSome(pthread_t* t, const pthread_attr_t* attr, void* (*run)(void*), void* arg) {
  if (threadsLeft.fetch_sub(1) <= 0) return EAGAIN;
  return pthread_create(t, attr, run, arg);
}

// A thread that cannot be started is an error with the system's reason, not
// an exception; the threads already started are ended.
TEST(PicturePipeline, ThreadsThatCannotStartAreAnError) {
  for (const int started : {0, 1, 7}) {
    threadsLeft.store(started);
    std::string error;
    PictureShape shape;
    auto pipeline = PicturePipeline::Create(shape, 12, error, ComputeThreadStarter(CreateSome));
    EXPECT_EQ(pipeline, nullptr);
    EXPECT_EQ(error, "cannot start 12 compute threads: " + std::string(std::strerror(EAGAIN)));
  }
  threadsLeft.store(3);
  std::string error;
  PictureShape shape;
  shape.width = shape.height = 40;
  auto pipeline = PicturePipeline::Create(shape, 3, error, ComputeThreadStarter(CreateSome));
  ASSERT_NE(pipeline, nullptr) << error;
  pipeline->Queue(WindowJob(Named("default"), 40));
  EXPECT_EQ(TakeAll(*pipeline, 1)[0].rgb, OldPath(Named("default"), 40, 1, RowOrder::kDownward).rgb);
}

}  // namespace

// The row pipeline: rows in order, identical on any number of threads, and a
// stopped picture that leaves the rows it did not hand over untouched.
#include "engine/pipeline/rowpipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>
#include "tests/support/ext_literal.h"
#include "tests/support/views.h"

namespace {

std::vector<std::int32_t> Direct(const TDrawParam& p) {
  SetExtendedPrecisionMode();
  std::vector<std::int32_t> g(kPictureSize * kPictureSize);
  const Extended pitch = PitchOf(p.range);
  for (int x = 0; x < kPictureSize; ++x)
    for (int r = 0; r < kPictureSize; ++r) g[x * kPictureSize + r] = EscapeCount(x, r, pitch, p);
  return g;
}

// Takes rows 0..last into countGrid as a consumer does.
void Consume(RowPipeline& pipeline, int last) {
  RowPipeline::Row row;
  for (int r = 0; r <= last; ++r) {
    ASSERT_TRUE(pipeline.TakeRow(r, row)) << r;
    for (int x = 0; x < kPictureSize; ++x) SetCount(x, r, row[x]);
  }
}

std::vector<std::int32_t> Grid() {
  std::vector<std::int32_t> g(kPictureSize * kPictureSize);
  for (std::size_t i = 0; i < g.size(); ++i) g[i] = countGrid[i].load();
  return g;
}

TEST(RowPipeline, OneAndManyThreadsGiveTheDirectCounts) {
  const TDrawParam p = View(-2.0_x, -1.25_x, 2.5_x);
  const std::vector<std::int32_t> want = Direct(p);
  for (const unsigned threads : {1u, 3u, 8u}) {
    RowPipeline pipeline(threads);
    ClearCountGrid();
    pipeline.Start(p, PitchOf(p.range));
    Consume(pipeline, kPictureSize - 1);
    EXPECT_EQ(Grid(), want) << threads << " threads";
  }
}

TEST(RowPipeline, StopAfterRowKLeavesTheRowsAboveUntouched) {
  const TDrawParam p = View(-0.25_x, -0.0625_x, 0.125_x);  // every count 600: slow rows
  RowPipeline pipeline(4);
  ClearCountGrid();
  pipeline.Start(p, PitchOf(p.range));
  constexpr int k = 17;
  Consume(pipeline, k);
  pipeline.Cancel();
  RowPipeline::Row row;
  EXPECT_FALSE(pipeline.TakeRow(k + 1, row));
  for (int x = 0; x < kPictureSize; ++x) {
    for (int r = 0; r <= k; ++r) ASSERT_EQ(CountAt(x, r), 600);
    for (int r = k + 1; r < kPictureSize; ++r) ASSERT_EQ(CountAt(x, r), kNotComputed);
  }
}

TEST(RowPipeline, ANewStartThrowsAwayTheRowsComputedAhead) {
  const TDrawParam first = View(-0.25_x, -0.0625_x, 0.125_x);
  const TDrawParam second = View(-2.0_x, -1.25_x, 2.5_x, false);
  const std::vector<std::int32_t> want = Direct(second);
  RowPipeline pipeline(6);
  ClearCountGrid();
  pipeline.Start(first, PitchOf(first.range));
  Consume(pipeline, 3);
  pipeline.Start(second, PitchOf(second.range));  // restart without a cancel
  ClearCountGrid();
  Consume(pipeline, kPictureSize - 1);
  EXPECT_EQ(Grid(), want);
}

TEST(RowPipeline, CancelReleasesAWaitingConsumer) {
  const TDrawParam p = View(-0.25_x, -0.0625_x, 0.125_x);
  RowPipeline pipeline(1);
  pipeline.Start(p, PitchOf(p.range));
  bool taken = true;
  std::thread consumer([&] {
    RowPipeline::Row row;
    for (int r = 0; r < kPictureSize && taken; ++r) taken = pipeline.TakeRow(r, row);
  });
  pipeline.Cancel();
  consumer.join();
  EXPECT_FALSE(taken);
}

TEST(RowPipeline, TakeRowWithoutAPictureReturnsAtOnce) {
  RowPipeline pipeline(2);
  RowPipeline::Row row;
  EXPECT_FALSE(pipeline.TakeRow(0, row));
}

}  // namespace

namespace {

// The counts of a picture `size` wide computed one pixel after another,
// [x * size + r].
std::vector<std::int32_t> DirectOfSize(const TDrawParam& p, int size) {
  SetExtendedPrecisionMode();
  std::vector<std::int32_t> g(static_cast<std::size_t>(size) * size);
  const Extended pitch = PitchOf(p.range, size);
  for (int x = 0; x < size; ++x)
    for (int r = 0; r < size; ++r) g[static_cast<std::size_t>(x) * size + r] = EscapeCount(x, r, pitch, p);
  return g;
}

struct Shape {
  int size;
  RowOrder order;
  unsigned threads;
};

void PrintTo(const Shape& s, std::ostream* os) {
  *os << s.size << (s.order == RowOrder::kUpward ? " upward, " : " downward, ") << s.threads
      << " threads";
}

class PipelineShapes : public ::testing::TestWithParam<Shape> {};

// Every size and order gives the direct counts, also when the consumer is
// slow and the compute threads have to wait for room ahead of it.
TEST_P(PipelineShapes, RowsComeInOrderWithTheDirectCounts) {
  const Shape s = GetParam();
  const TDrawParam p = View(-2.5_x, -2.5_x, 5.0_x);  // the whole set, mostly quick to escape
  const std::vector<std::int32_t> want = DirectOfSize(p, s.size);
  RowPipeline pipeline(s.threads);
  std::vector<std::int32_t> got(want.size(), kNotComputed);
  for (int pass = 0; pass < 2; ++pass) {  // a second picture reuses the slots
    pipeline.Start(p, PitchOf(p.range, s.size), s.size, s.order);
    std::vector<std::int32_t> row;
    for (int i = 0; i < s.size; ++i) {
      const int r = s.order == RowOrder::kUpward ? i : s.size - 1 - i;
      ASSERT_TRUE(pipeline.TakeRow(r, row)) << r;
      ASSERT_EQ(row.size(), static_cast<std::size_t>(s.size));
      for (int x = 0; x < s.size; ++x) got[static_cast<std::size_t>(x) * s.size + r] = row[x];
      if (i % 97 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(pipeline.TakeRow(s.order == RowOrder::kUpward ? s.size : -1, row));
    EXPECT_EQ(got, want) << "pass " << pass;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PipelineShapes,
                         ::testing::Values(Shape{16, RowOrder::kUpward, 3},
                                           Shape{37, RowOrder::kDownward, 1},
                                           Shape{400, RowOrder::kDownward, 8},
                                           Shape{401, RowOrder::kUpward, 2},
                                           Shape{700, RowOrder::kDownward, 5},
                                           Shape{700, RowOrder::kUpward, 8}));

TEST(RowPipeline, ARowOutOfOrderIsRefused) {
  const TDrawParam p = View(-2.5_x, -2.5_x, 5.0_x);
  RowPipeline pipeline(2);
  std::vector<std::int32_t> row;
  pipeline.Start(p, PitchOf(p.range, 500), 500, RowOrder::kDownward);
  EXPECT_FALSE(pipeline.TakeRow(0, row));    // the bottom row comes last
  EXPECT_TRUE(pipeline.TakeRow(499, row));
  EXPECT_FALSE(pipeline.TakeRow(499, row));  // taken already
  EXPECT_TRUE(pipeline.TakeRow(498, row));
  // The window's fixed-size rows fit only its own picture.
  RowPipeline::Row small;
  EXPECT_FALSE(pipeline.TakeRow(497, small));
  EXPECT_TRUE(pipeline.TakeRow(497, row));
}

// A large picture whose consumer stops taking rows: the compute threads wait
// for room and are released by a cancel, and a new start of the window's
// picture works as before.
TEST(RowPipeline, CancelOfALargePictureThatNobodyTakes) {
  const TDrawParam slow = View(-0.25_x, -0.0625_x, 0.125_x);
  RowPipeline pipeline(4);
  std::vector<std::int32_t> row;
  pipeline.Start(slow, PitchOf(slow.range, 2000), 2000, RowOrder::kUpward);
  ASSERT_TRUE(pipeline.TakeRow(0, row));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pipeline.Cancel();
  EXPECT_FALSE(pipeline.TakeRow(1, row));
  const TDrawParam p = View(-2.0_x, -1.25_x, 2.5_x);
  const std::vector<std::int32_t> want = Direct(p);
  ClearCountGrid();
  pipeline.Start(p, PitchOf(p.range));
  Consume(pipeline, kPictureSize - 1);
  EXPECT_EQ(Grid(), want);
}

}  // namespace

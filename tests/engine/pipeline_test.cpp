// The row pipeline: rows in order, identical on any number of threads, and a
// stopped picture that leaves the rows it did not hand over untouched.
#include "engine/rowpipeline.h"

#include <gtest/gtest.h>

#include <vector>
#include "tests/engine/ext_literal.h"

namespace {

TDrawParam View(Extended kaisiR, Extended kaisiI, Extended range, bool mandel = true) {
  TSettingRec rec;
  DefaultSetting(rec);
  rec.kaisiR = kaisiR;
  rec.kaisiI = kaisiI;
  rec.range = range;
  rec.mandel = mandel ? 1 : 0;
  return DeriveDrawParam(rec);
}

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
  for (const unsigned threads : {1u, 3u, 0u}) {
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

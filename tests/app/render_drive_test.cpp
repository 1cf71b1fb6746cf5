// The renderer's drive loop with a list of pictures and sinks of its own:
// which rows reach the sinks and in what order, when the next pictures are
// asked for, and how a failing sink or picture ends the run.
#include "app/render_drive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/render_end.h"

namespace {

constexpr int kSize = 16;

// Counts that tell a picture's row and column apart: 1000 r + x + 1
// (r counted from the bottom), plus the picture's tag.
PictureJob TaggedJob(int tag) {
  return {[tag](int r, int x0, int x1, std::int32_t* counts, double*) {
            for (int x = x0; x < x1; ++x) counts[x - x0] = tag + 1000 * r + x + 1;
          },
          {}};
}

// What happened, in order: "job 2", "begin 0", "end 0", "row 0 15 ...".
using Log = std::vector<std::string>;

// Pictures numbered 10, 11, ...; picture i's counts tagged 100000 i; only
// those from `firstWritten` on written. `failAt` >= 0: that picture's job
// cannot start.
class TestPictures : public PictureList {
 public:
  TestPictures(Log& log, long count, long ahead, long firstWritten = 0, long failAt = -1)
      : log_(log), count_(count), ahead_(ahead), firstWritten_(firstWritten), failAt_(failAt) {}
  long Count() const override { return count_; }
  long Ahead() const override { return ahead_; }
  PictureJob Job(long i) override {
    log_.push_back("job " + std::to_string(i));
    if (i == failAt_) throw PictureFailed{7};
    return TaggedJob(100000 * static_cast<int>(i));
  }
  PictureStart Begin(long i, Monitor&) override {
    log_.push_back("begin " + std::to_string(i));
    return {10 + i, std::int64_t{i} * kSize};
  }
  bool Written(long i) const override { return i >= firstWritten_; }
  void End(long i) override { log_.push_back("end " + std::to_string(i)); }
  void Finished(Monitor&) override { log_.push_back("finished"); }
  void Stop() override { ++stops; }

  int stops = 0;

 private:
  Log& log_;
  const long count_, ahead_, firstWritten_, failAt_;
};

// Takes every row, failing (status `status`) at the row `failRow` of the
// picture `failPicture`.
class TestSink : public RowSink {
 public:
  TestSink(Log& log, std::string name, long failPicture = -1, int failRow = -1, int status = 1)
      : log_(log), name_(std::move(name)), failPicture_(failPicture), failRow_(failRow), status_(status) {}
  bool Begin(long number, const Monitor&) override {
    log_.push_back(name_ + " begin " + std::to_string(number));
    return true;
  }
  bool Row(const FinishedRow& row) override {
    log_.push_back(name_ + " row " + std::to_string(row.picture) + " " + std::to_string(row.r) + " " +
                   std::to_string(row.counts[0]) + " " + std::to_string(row.counts[kSize - 1]));
    return !(row.picture == failPicture_ && row.index == failRow_);
  }
  bool End(long number, const Monitor&) override {
    log_.push_back(name_ + " end " + std::to_string(number));
    return true;
  }
  bool Finish(const Monitor&) override {
    log_.push_back(name_ + " finish");
    return true;
  }
  int Failed() const override {
    log_.push_back(name_ + " failed");
    return status_;
  }

 private:
  Log& log_;
  const std::string name_;
  const long failPicture_;
  const int failRow_;
  const int status_;
};

PictureShape CountsShape() {
  PictureShape shape;
  shape.width = shape.height = kSize;
  shape.order = RowOrder::kDownward;
  shape.colours = false;
  shape.counts = true;
  return shape;
}

// Runs `pictures` into `sinks`; the status that ended the run (0: it
// completed).
int Drive3(TestPictures& pictures, const std::vector<RowSink*>& sinks, unsigned threads = 2) {
  try {
    Drive drive(CountsShape(), threads);
    drive.StartMonitor(pictures, false, pictures.Count() * kSize);
    drive.Run(pictures, sinks);
  } catch (const RunEnd& end) {
    return end.status;
  }
  return 0;
}

std::string Row(const std::string& sink, long picture, int r) {
  const int base = 100000 * static_cast<int>(picture) + 1000 * r;
  return sink + " row " + std::to_string(picture) + " " + std::to_string(r) + " " + std::to_string(base + 1) + " " +
         std::to_string(base + kSize);
}

}  // namespace

// Every picture's rows, top row first, to each sink in turn, between the
// sinks' Begin and End of that picture; the next picture asked for as the
// first row of one is taken, `ahead` in flight; Finish once at the end.
TEST(DriveLoop, RowsReachTheSinksInOrderAndPicturesAreQueuedAhead) {
  for (const long ahead : {1L, 2L}) {
    SCOPED_TRACE("ahead " + std::to_string(ahead));
    Log log;
    TestPictures pictures(log, 3, ahead);
    TestSink a(log, "a"), b(log, "b");
    ASSERT_EQ(Drive3(pictures, {&a, &b}), 0);
    Log want;
    long queued = 0;
    for (; queued < ahead; ++queued) want.push_back("job " + std::to_string(queued));
    for (long i = 0; i < 3; ++i) {
      want.push_back("begin " + std::to_string(i));
      want.push_back("a begin " + std::to_string(10 + i));
      want.push_back("b begin " + std::to_string(10 + i));
      for (int y = 0; y < kSize; ++y) {
        if (y == 0 && queued < 3) want.push_back("job " + std::to_string(queued++));
        want.push_back(Row("a", i, kSize - 1 - y));
        want.push_back(Row("b", i, kSize - 1 - y));
      }
      want.push_back("end " + std::to_string(i));
      want.push_back("a end " + std::to_string(10 + i));
      want.push_back("b end " + std::to_string(10 + i));
    }
    want.insert(want.end(), {"finished", "a finish", "b finish"});
    EXPECT_EQ(log, want);
    EXPECT_GE(pictures.stops, 1);  // the spans are stopped as the loop ends
  }
}

// The pictures before `firstWritten` (a still's repetitions) are drawn,
// their rows given to no sink.
TEST(DriveLoop, OnlyWrittenPicturesReachTheSinks) {
  Log log;
  TestPictures pictures(log, 3, 2, 2);
  TestSink a(log, "a");
  ASSERT_EQ(Drive3(pictures, {&a}), 0);
  std::vector<std::string> rows;
  for (const std::string& line : log) {
    if (line.rfind("a row ", 0) == 0) rows.push_back(line);
  }
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSize));
  for (int y = 0; y < kSize; ++y) EXPECT_EQ(rows[y], Row("a", 2, kSize - 1 - y));
}

// A sink that cannot go on ends the run with its status after its reason;
// the sinks after it get no more rows, and nothing is finished.
TEST(DriveLoop, AFailingSinkEndsTheRunWithItsStatus) {
  Log log;
  TestPictures pictures(log, 3, 2);
  TestSink a(log, "a", 1, 4, 5), b(log, "b");
  EXPECT_EQ(Drive3(pictures, {&a, &b}), 5);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "a failed");
  const Log tail(log.end() - 3, log.end());
  EXPECT_EQ(tail, (Log{Row("b", 1, kSize - 4), Row("a", 1, kSize - 5), "a failed"}));
  for (const std::string& line : log) {
    EXPECT_EQ(line.find("finish"), std::string::npos) << line;
    EXPECT_NE(line, "end 1");
  }
}

// A picture that cannot start ends the run with its status, whether it is
// asked for before the first row or while the rows of another are taken.
TEST(DriveLoop, APictureThatCannotStartEndsTheRun) {
  for (const long failAt : {0L, 1L, 2L}) {
    SCOPED_TRACE("picture " + std::to_string(failAt));
    Log log;
    TestPictures pictures(log, 3, 1, 0, failAt);
    TestSink a(log, "a");
    EXPECT_EQ(Drive3(pictures, {&a}), 7);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "job " + std::to_string(failAt));
    // Failed belongs to sinks: a picture's own reason is printed by the list.
    for (const std::string& line : log) EXPECT_EQ(line.find("failed"), std::string::npos) << line;
  }
}

// Sends the process SIGINT before the first picture's rows and waits until
// the monitor has taken it; then fails, as a file whose write the signal
// broke would.
class SignallingSink : public TestSink {
 public:
  using TestSink::TestSink;
  bool Begin(long number, const Monitor& monitor) override {
    TestSink::Begin(number, monitor);
    ::kill(::getpid(), SIGINT);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang guard
    while (monitor.interrupted() == 0) {
      if (std::chrono::steady_clock::now() > giveUp) {
        ADD_FAILURE() << "the monitor never took the signal";
        return false;
      }
      std::this_thread::yield();
    }
    return false;
  }
};

// A signal ends the run with the signal: no sink is asked for a reason, no
// file is finished, and the spans are stopped.
TEST(DriveLoop, ASignalEndsTheRunBeforeAnyFailure) {
  sigset_t interrupt, before;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  // Blocked before the monitor starts, as the renderer's main does.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &interrupt, &before), 0);
  Log log;
  TestPictures pictures(log, 3, 2);
  SignallingSink a(log, "a", 0, 0);
  EXPECT_EQ(Drive3(pictures, {&a}), -SIGINT);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  EXPECT_GE(pictures.stops, 1);
  for (const std::string& line : log) {
    EXPECT_EQ(line.find("failed"), std::string::npos) << line;
    EXPECT_EQ(line.find("finish"), std::string::npos) << line;
  }
}

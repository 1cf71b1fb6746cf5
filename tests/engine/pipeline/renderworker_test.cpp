// The render worker's logic against a stand-in user-interface thread: the
// order of the hand-offs, stopping, a stop and a start within one row, the
// cancellable hand-off and shutdown in every state. No toolkit; these tests
// also run under ThreadSanitizer.
#include "engine/pipeline/renderworker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/rule/escape.h"
#include "engine/number/extended.h"
#include "tests/support/ext_literal.h"
#include "tests/support/views.h"
#include "tests/support/ui_standin.h"

namespace {

using namespace std::chrono_literals;
// Only a guard against a hang; every wait ends as soon as its event occurs.
constexpr auto kGuard = 120s;

struct Event {
  enum Kind { kCaption, kMenu, kPaint } kind = kPaint;
  std::string caption;      // kCaption
  bool enabled = false;     // kMenu
  int row = -1;             // kPaint
  bool flag = false;        // the drawing flag when the event happened
  long postedEvent = 0;     // which posted event of the user-interface thread ran it
  bool rowComplete = false; // kPaint: no cell of the row reads -1
  bool aboveCleared = false;  // kPaint: the rows above read -1 (checked at some rows)
  std::vector<std::int32_t> counts;  // kPaint: the row as countGrid holds it
  std::thread::id thread;
};

// Records what the worker does on the user-interface thread.
class RecordingView : public WorkerView {
 public:
  explicit RecordingView(const std::atomic<bool>& flag) : flag_(flag) {}

  // Runs on the user-interface thread inside the hand-off of row r, after
  // the row has been recorded: what the user does at that moment.
  std::function<void(int r)> onPaint;
  // The number of posted events run so far, kept by the test's post.
  const long* eventNumber = nullptr;

  void PaintRow(int r) override {
    Event e;
    e.kind = Event::kPaint;
    e.row = r;
    e.rowComplete = true;
    e.aboveCleared = true;
    for (int x = 0; x < kPictureSize; ++x) {
      e.counts.push_back(CountAt(x, r));
      if (CountAt(x, r) == kNotComputed) e.rowComplete = false;
    }
    // Sampled: a full check at every row would cost more than the drawing.
    if (r % 50 == 0 || r == 1)
      for (int x = 0; x < kPictureSize; ++x)
        for (int above = r + 1; above < kPictureSize; ++above)
          if (CountAt(x, above) != kNotComputed) e.aboveCleared = false;
    Add(std::move(e));
    if (onPaint) onPaint(r);
  }
  void SetButtonCaption(const std::string& caption) override {
    Event e;
    e.kind = Event::kCaption;
    e.caption = caption;
    Add(std::move(e));
  }
  void SetFileMenuEnabled(bool enabled) override {
    Event e;
    e.kind = Event::kMenu;
    e.enabled = enabled;
    Add(std::move(e));
  }

  std::vector<Event> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until `n` drawings have ended (the File menu enabled n times).
  bool WaitEnds(int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kGuard, [&] { return ends_ >= n; });
  }
  bool WaitPaints(int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kGuard, [&] { return paints_ >= n; });
  }

 private:
  void Add(Event e) {
    e.flag = flag_.load();
    if (eventNumber) e.postedEvent = *eventNumber;
    e.thread = std::this_thread::get_id();
    {
      std::lock_guard lock(mutex_);
      if (e.kind == Event::kMenu && e.enabled) ++ends_;
      if (e.kind == Event::kPaint) ++paints_;
      events_.push_back(std::move(e));
    }
    cv_.notify_all();
  }

  const std::atomic<bool>& flag_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  int ends_ = 0;
  int paints_ = 0;
};

TDrawParam DefaultView() { return View(-2.0_x, -1.25_x, 2.5_x); }
// Cheap views: few steps per pixel, and different counts from each other.
TDrawParam CheapViewA() { return View(0.5_x, 0.5_x, 2.0_x); }
TDrawParam CheapViewB() { return View(-3.0_x, 0.75_x, 1.5_x); }

std::vector<std::int32_t> ExpectedRow(const TDrawParam& p, int r) {
  SetExtendedPrecisionMode();
  const Extended pitch = PitchOf(p.range);
  std::vector<std::int32_t> row;
  for (int x = 0; x < kPictureSize; ++x) row.push_back(EscapeCount(x, r, pitch, p));
  return row;
}

std::vector<std::int32_t> GridRow(int r) {
  std::vector<std::int32_t> row;
  for (int x = 0; x < kPictureSize; ++x) row.push_back(CountAt(x, r));
  return row;
}

void FillGrid(std::int32_t v) {
  for (int x = 0; x < kPictureSize; ++x)
    for (int r = 0; r < kPictureSize; ++r) SetCount(x, r, v);
}

// Shutdown in each state of the worker. The user-interface thread is held
// first, as it is while it runs the shutdown sequence: nothing the worker
// asks for afterwards may take effect, and the sequence must not wait for a
// hand-off that the held thread would have to run.
enum class HaltState { kIdle, kDrawing, kWaitingForHandOff, kAfterADrawing };

// Spins for the tests of hand-offs in bursts: long enough that the next
// row is caught by the spin even on a slow, loaded machine (the tests check
// the order of events, not the time they take).
constexpr HandOffSpins kTestBursts{std::chrono::microseconds(20000),
                                   std::chrono::microseconds(20000),
                                   std::chrono::microseconds(1000000)};

class RenderWorkerTest : public ::testing::Test {
 protected:
  RenderWorkerTest() : RenderWorkerTest(HandOffSpins{}) {}
  explicit RenderWorkerTest(HandOffSpins spins)
      : handOff_(
            [this](std::function<void()> f) {
              ui_.Post([this, f = std::move(f)] {
                ++events_;
                f();
              });
            },
            spins) {
    view_.eventNumber = &events_;
  }

  void SetUp() override { FillGrid(7); }  // left over from "an earlier picture"
  void TearDown() override { Shutdown(); }

  void StartWorker(unsigned threads = 4) {
    worker_ = std::make_unique<RenderWorker>(requests_, handOff_, view_, threads);
    thread_ = std::thread([this] { worker_->Run(terminated_); });
  }

  // The shutdown sequence as the window runs it, on a user-interface thread
  // that no longer runs posted calls.
  void Shutdown() {
    if (!thread_.joinable()) return;
    terminated_ = true;
    worker_->Halt();
    thread_.join();
  }

  // StartDrawing's last step, on the user-interface thread.
  void Start(const TDrawParam& p) {
    ui_.RunSync([&] { requests_.Raise(p); });
  }

  // A drawing of the default view from start to end on a pipeline of
  // `threads`: the order of the hand-offs and every row's counts.
  void CheckWholeDrawing(unsigned threads);
  // The stop button pressed while row k is handed over: rows 0..k painted
  // and counted, nothing above, and the next drawing whole.
  void CheckStopAtRow(int k);
  // Shutdown in `state`.
  void CheckHaltIn(HaltState state);

  // The events of the drawings without the rows' contents, as a text.
  static std::string Outline(const std::vector<Event>& events) {
    std::string s;
    int firstRow = -1, lastRow = -1;
    auto flushRows = [&] {
      if (firstRow < 0) return;
      s += "rows " + std::to_string(firstRow) + ".." + std::to_string(lastRow) + "; ";
      firstRow = lastRow = -1;
    };
    for (const Event& e : events) {
      if (e.kind == Event::kPaint) {
        if (firstRow >= 0 && e.row != lastRow + 1) flushRows();
        if (firstRow < 0) firstRow = e.row;
        lastRow = e.row;
        continue;
      }
      flushRows();
      if (e.kind == Event::kCaption) s += e.caption + "; ";
      if (e.kind == Event::kMenu) s += std::string(e.enabled ? "menu on" : "menu off") + "; ";
    }
    flushRows();
    return s;
  }

  std::atomic<bool> flag_{false};
  std::atomic<bool> terminated_{false};
  DrawRequests requests_{flag_};
  long events_ = 0;  // posted events run so far (user-interface thread only)
  fixtures::UiStandIn ui_;
  RecordingView view_{flag_};
  PostedHandOff handOff_;
  std::unique_ptr<RenderWorker> worker_;
  std::thread thread_;
};

const std::string kStop = kStopCaption;
const std::string kStart = kStartCaption;

// The default view's rows, computed once by the plain rule.
const std::vector<std::vector<std::int32_t>>& DefaultRows() {
  static const auto rows = [] {
    std::vector<std::vector<std::int32_t>> v;
    for (int r = 0; r < kPictureSize; ++r) v.push_back(ExpectedRow(DefaultView(), r));
    return v;
  }();
  return rows;
}

void RenderWorkerTest::CheckWholeDrawing(unsigned threads) {
  StartWorker(threads);
  Start(DefaultView());
  ASSERT_TRUE(view_.WaitEnds(1));
  ui_.Drain();

  const std::vector<Event> events = view_.Events();
  EXPECT_EQ(Outline(events), kStop + "; menu off; rows 0..399; " + kStart + "; menu on; ");
  ASSERT_EQ(events.size(), 404u);
  EXPECT_TRUE(events[0].flag);
  // The flag falls before the start caption comes back.
  EXPECT_FALSE(events[402].flag);
  EXPECT_FALSE(flag_.load());
  for (const Event& e : events) EXPECT_EQ(e.thread, ui_.id());

  for (int r = 0; r < kPictureSize; ++r) {
    const Event& e = events[2 + r];
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_TRUE(e.rowComplete);
    EXPECT_TRUE(e.aboveCleared);  // cleared grid; the rows above not yet counted
    EXPECT_EQ(e.counts, DefaultRows()[r]);
  }
  // Samples of the default view.
  EXPECT_EQ(CountAt(0, 0), 2);
  EXPECT_EQ(CountAt(0, 200), 19);
  EXPECT_EQ(CountAt(320, 200), 600);
  EXPECT_EQ(CountAt(399, 399), 3);
}

class WholeDrawing : public RenderWorkerTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(WholeDrawing, HandsOverInTheOrderOfTheWindow) { CheckWholeDrawing(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Threads, WholeDrawing, ::testing::Values(1u, 3u, 16u));

void RenderWorkerTest::CheckStopAtRow(int k) {
  const TDrawParam p = CheapViewA();
  view_.onPaint = [&](int r) {
    if (r == k) requests_.Lower();  // the stop button, while row k is handed over
  };
  StartWorker();
  Start(p);
  ASSERT_TRUE(view_.WaitEnds(1));
  ui_.Drain();

  const std::vector<Event> events = view_.Events();
  EXPECT_EQ(Outline(events),
            kStop + "; menu off; rows 0.." + std::to_string(k) + "; " + kStart + "; menu on; ");
  EXPECT_FALSE(flag_.load());
  for (int r = 0; r < kPictureSize; ++r) {
    if (r <= k)
      EXPECT_EQ(GridRow(r), ExpectedRow(p, r)) << "row " << r;
    else
      EXPECT_EQ(GridRow(r), std::vector<std::int32_t>(kPictureSize, kNotComputed)) << "row " << r;
  }

  // The worker is idle again and draws the next request in full.
  view_.onPaint = nullptr;
  Start(p);
  ASSERT_TRUE(view_.WaitEnds(2));
  EXPECT_EQ(GridRow(kPictureSize - 1), ExpectedRow(p, kPictureSize - 1));
}

class StopAtRow : public RenderWorkerTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopAtRow, EndsAfterThePaintedRow) { CheckStopAtRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, StopAtRow, ::testing::Values(0, 1, 200, 398, 399));

// A stop and a new start before the worker has seen the stop: either while
// row k is handed over (row k is painted) or just after (the worker has
// already taken row k + 1, which then must not be painted into the picture
// that StartDrawing cleared for the new drawing).
struct Restart {
  const char* name;
  bool withinHandOff;
  friend void PrintTo(const Restart& r, std::ostream* os) { *os << r.name; }
};

class StopThenStart : public RenderWorkerTest, public ::testing::WithParamInterface<Restart> {};

TEST_P(StopThenStart, GivesAWholeNewPicture) {
  constexpr int k = 50;
  const TDrawParam a = CheapViewA();
  const TDrawParam b = CheapViewB();
  bool restarted = false;
  view_.onPaint = [&](int r) {
    if (r != k || restarted) return;
    restarted = true;
    auto restart = [&] {
      requests_.Lower();
      requests_.Raise(b);
    };
    if (GetParam().withinHandOff)
      restart();
    else
      ui_.RunBeforeNextPost(restart);  // after the worker has taken row k + 1
  };
  StartWorker();
  Start(a);
  ASSERT_TRUE(view_.WaitEnds(2));
  ui_.Drain();

  const std::vector<Event> events = view_.Events();
  EXPECT_EQ(Outline(events), kStop + "; menu off; rows 0..50; " + kStart + "; menu on; " + kStop +
                                 "; menu off; rows 0..399; " + kStart + "; menu on; ");
  ASSERT_EQ(events.size(), 2u + 51u + 2u + 2u + 400u + 2u);
  // The end of the stopped drawing leaves the new request's flag raised.
  EXPECT_TRUE(events[53].flag);
  EXPECT_TRUE(events[54].flag);
  EXPECT_FALSE(flag_.load());
  for (int r = 0; r <= k; ++r) EXPECT_EQ(events[2 + r].counts, ExpectedRow(a, r)) << r;
  for (int r = 0; r < kPictureSize; ++r) {
    const Event& e = events[57 + r];
    ASSERT_EQ(e.row, r);
    EXPECT_TRUE(e.aboveCleared) << r;
    EXPECT_EQ(e.counts, ExpectedRow(b, r)) << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, StopThenStart,
                         ::testing::Values(Restart{"WithinTheHandOff", true},
                                           Restart{"AfterTheHandOff", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderWorkerTest, SecondDrawingStartsFromAClearedGridWithItsOwnParameters) {
  StartWorker();
  const TDrawParam a = CheapViewA();
  Start(a);
  ASSERT_TRUE(view_.WaitEnds(1));
  const TDrawParam b = View(-2.0_x, -1.25_x, 1.25_x);  // another range: another pitch
  Start(b);
  ASSERT_TRUE(view_.WaitEnds(2));
  ui_.Drain();

  const std::vector<Event> events = view_.Events();
  ASSERT_EQ(events.size(), 2u * 404u);
  for (int r = 0; r < kPictureSize; ++r) {
    const Event& e = events[404 + 2 + r];
    ASSERT_EQ(e.row, r);
    EXPECT_TRUE(e.aboveCleared) << r;
    EXPECT_EQ(e.counts, ExpectedRow(b, r)) << r;
  }
}

TEST_F(RenderWorkerTest, RequestsBeforeTheWorkerIsCreatedAreNotDrawn) {
  requests_.Raise(CheapViewA());
  requests_.Lower();
  StartWorker();
  Start(CheapViewB());
  ASSERT_TRUE(view_.WaitEnds(1));
  ui_.Drain();
  const std::vector<Event> events = view_.Events();
  ASSERT_EQ(events.size(), 404u);
  EXPECT_EQ(events[2].counts, ExpectedRow(CheapViewB(), 0));
}

void RenderWorkerTest::CheckHaltIn(HaltState state) {
  StartWorker();
  switch (state) {
    case HaltState::kIdle:
      break;
    case HaltState::kDrawing:
      Start(DefaultView());
      ASSERT_TRUE(view_.WaitPaints(10));
      break;
    case HaltState::kWaitingForHandOff:
      ui_.Pause();
      requests_.Raise(DefaultView());
      ASSERT_TRUE(ui_.WaitPending(1));  // the stop caption, waiting to be run
      break;
    case HaltState::kAfterADrawing:
      Start(CheapViewA());
      ASSERT_TRUE(view_.WaitEnds(1));
      break;
  }
  ui_.Pause();
  const std::size_t before = view_.Events().size();
  Shutdown();
  EXPECT_FALSE(flag_.load());
  ui_.Resume();
  ui_.Drain();
  EXPECT_EQ(view_.Events().size(), before);
}

class HaltIn : public RenderWorkerTest, public ::testing::WithParamInterface<HaltState> {};

TEST_P(HaltIn, EndsPromptlyAndChangesNothingAfterwards) { CheckHaltIn(GetParam()); }

INSTANTIATE_TEST_SUITE_P(States, HaltIn,
                         ::testing::Values(HaltState::kIdle, HaltState::kDrawing,
                                           HaltState::kWaitingForHandOff,
                                           HaltState::kAfterADrawing));

TEST_F(RenderWorkerTest, HaltBeforeRunBeginsEndsRun) {
  worker_ = std::make_unique<RenderWorker>(requests_, handOff_, view_, 2);
  terminated_ = true;
  worker_->Halt();
  thread_ = std::thread([this] { worker_->Run(terminated_); });
  thread_.join();
  EXPECT_TRUE(view_.Events().empty());
}

// ---------------------------------------------------------------------------
// The same with hand-offs in bursts: the worker spins for its call to run,
// the user-interface thread spins for the next call and runs it in the same
// event.

class BurstWorkerTest : public RenderWorkerTest {
 protected:
  BurstWorkerTest() : RenderWorkerTest(kTestBursts) {}
};

TEST_F(BurstWorkerTest, WholeDrawingInOrderWithRowsSharingEvents) {
  CheckWholeDrawing(3);
  const std::vector<Event> events = view_.Events();
  int shared = 0;
  for (std::size_t i = 1; i < events.size(); ++i)
    shared += events[i].kind == Event::kPaint && events[i - 1].kind == Event::kPaint &&
              events[i].postedEvent == events[i - 1].postedEvent;
  EXPECT_GT(shared, 0) << "no two rows were painted within one event";
}

class BurstStopAtRow : public BurstWorkerTest, public ::testing::WithParamInterface<int> {};

// The stop, pressed while row k is handed over within a burst, lands after
// that row: the burst paints no further row.
TEST_P(BurstStopAtRow, LandsAfterTheRowInProgress) { CheckStopAtRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, BurstStopAtRow, ::testing::Values(0, 1, 200, 398, 399));

class BurstHaltIn : public BurstWorkerTest, public ::testing::WithParamInterface<HaltState> {};

TEST_P(BurstHaltIn, EndsPromptlyAndChangesNothingAfterwards) { CheckHaltIn(GetParam()); }

INSTANTIATE_TEST_SUITE_P(States, BurstHaltIn,
                         ::testing::Values(HaltState::kIdle, HaltState::kDrawing,
                                           HaltState::kWaitingForHandOff,
                                           HaltState::kAfterADrawing));

// A burst ends after its time: an event that arrives during one (a click,
// the stop button) runs before the drawing has ended, not after it.
class BurstCapTest : public RenderWorkerTest {
 protected:
  BurstCapTest()
      : RenderWorkerTest({std::chrono::microseconds(20000), std::chrono::microseconds(20000),
                          std::chrono::microseconds(1000)}) {}
};

TEST_F(BurstCapTest, OtherEventsRunBetweenBursts) {
  int painted = 0;
  int paintedWhenOtherRan = -1;
  view_.onPaint = [&](int r) {
    painted = r + 1;
    // Rows slower than the spin is long would end each burst by themselves.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (r == 5) ui_.Post([&] { paintedWhenOtherRan = painted; });
  };
  StartWorker();
  Start(CheapViewA());
  ASSERT_TRUE(view_.WaitEnds(1));
  ui_.Drain();
  EXPECT_EQ(Outline(view_.Events()), kStop + "; menu off; rows 0..399; " + kStart + "; menu on; ");
  EXPECT_GE(paintedWhenOtherRan, 6);
  EXPECT_LT(paintedWhenOtherRan, kPictureSize) << "the event waited for the whole drawing";
}

// ---------------------------------------------------------------------------
// The hand-off on its own.

class HandOffTest : public ::testing::Test {
 protected:
  fixtures::UiStandIn ui_;
  PostedHandOff handOff_{[this](std::function<void()> f) { ui_.Post(std::move(f)); }};
};

TEST_F(HandOffTest, RunsOnTheUserInterfaceThreadAndWaitsForTheEnd) {
  std::thread::id ranOn;
  int value = 0;
  std::thread worker([&] {
    EXPECT_TRUE(handOff_.Synchronize([&] {
      ranOn = std::this_thread::get_id();
      value = 42;
    }));
    EXPECT_EQ(value, 42);  // visible as soon as Synchronize returned
  });
  worker.join();
  EXPECT_EQ(ranOn, ui_.id());
}

TEST_F(HandOffTest, CancelReleasesAWaitingCallWhichThenNeverRuns) {
  ui_.Pause();
  bool ran = false;
  bool result = true;
  std::thread worker([&] { result = handOff_.Synchronize([&] { ran = true; }); });
  ASSERT_TRUE(ui_.WaitPending(1));
  handOff_.CancelAll();
  worker.join();  // returns although the held thread never ran the call
  EXPECT_FALSE(result);
  ui_.Resume();
  ui_.Drain();
  EXPECT_FALSE(ran);
}

TEST_F(HandOffTest, CallsAfterCancelReturnAtOnceWithoutEffect) {
  handOff_.CancelAll();
  ui_.Pause();  // a call that waited for this thread would hang
  bool ran = false;
  EXPECT_FALSE(handOff_.Synchronize([&] { ran = true; }));
  ui_.Resume();
  ui_.Drain();
  EXPECT_FALSE(ran);
}

TEST(PostedHandOff, QueuedCallOutlivingTheHandOffDoesNothing) {
  fixtures::UiStandIn ui;
  bool ran = false;
  {
    PostedHandOff handOff([&](std::function<void()> f) { ui.Post(std::move(f)); });
    ui.Pause();
    std::thread worker([&] { EXPECT_FALSE(handOff.Synchronize([&] { ran = true; })); });
    ASSERT_TRUE(ui.WaitPending(1));
    handOff.CancelAll();
    worker.join();
  }
  ui.Resume();
  ui.Drain();
  EXPECT_FALSE(ran);
}

// Without and with spins: calls run in order on the user-interface thread,
// one at a time; a call left waiting on a held thread is released by
// cancellation and never runs.
TEST(PostedHandOff, OrderAndCancellationWithAndWithoutSpins) {
  for (const HandOffSpins spins : {HandOffSpins{}, kTestBursts}) {
    SCOPED_TRACE(spins.burst.count() ? "with spins" : "without spins");
    fixtures::UiStandIn ui;
    PostedHandOff handOff([&](std::function<void()> f) { ui.Post(std::move(f)); }, spins);
    std::vector<int> order;
    std::thread worker([&] {
      for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(handOff.Synchronize([&, i] {
          EXPECT_EQ(std::this_thread::get_id(), ui.id());
          order.push_back(i);
        }));
        EXPECT_EQ(order.size(), static_cast<std::size_t>(i + 1));  // run before the return
      }
    });
    worker.join();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);

    ui.Pause();
    bool ran = false;
    bool result = true;
    std::thread waiting([&] { result = handOff.Synchronize([&] { ran = true; }); });
    ASSERT_TRUE(ui.WaitPending(1));
    handOff.CancelAll();
    waiting.join();
    EXPECT_FALSE(result);
    ui.Resume();
    ui.Drain();
    EXPECT_FALSE(ran);
  }
}

// ---------------------------------------------------------------------------
// The requests on their own.

TEST(DrawRequests, EndOfAnOlderDrawingKeepsTheNewerFlagRaised) {
  std::atomic<bool> flag{false};
  DrawRequests requests(flag);
  const std::uint64_t first = requests.Raise(CheapViewA());
  requests.Lower();
  const std::uint64_t second = requests.Raise(CheapViewB());
  EXPECT_NE(first, second);
  EXPECT_FALSE(requests.Continues(first));
  EXPECT_TRUE(requests.Continues(second));
  requests.End(first);
  EXPECT_TRUE(flag.load());
  requests.End(second);
  EXPECT_FALSE(flag.load());
}

TEST(DrawRequests, TakeGivesTheLatestRequestAndSleepsUntilOne) {
  std::atomic<bool> flag{false};
  std::atomic<bool> terminated{false};
  DrawRequests requests(flag);
  requests.Raise(CheapViewA());
  const std::uint64_t latest = requests.Raise(CheapViewB());

  std::uint64_t id = 0;
  TDrawParam p;
  ASSERT_TRUE(requests.Take(0, terminated, id, p));
  EXPECT_EQ(id, latest);
  EXPECT_EQ(p.kaisiR, CheapViewB().kaisiR);

  // Woken by a raise from another thread.
  std::uint64_t woken = 0;
  std::thread worker([&] {
    TDrawParam q;
    EXPECT_TRUE(requests.Take(latest, terminated, woken, q));
    EXPECT_EQ(q.range, DefaultView().range);
  });
  const std::uint64_t third = requests.Raise(DefaultView());
  worker.join();
  EXPECT_EQ(woken, third);

  // Woken by shutdown.
  std::thread sleeper([&] {
    std::uint64_t unused = 0;
    TDrawParam q;
    EXPECT_FALSE(requests.Take(third, terminated, unused, q));
  });
  terminated = true;
  requests.Shutdown();
  sleeper.join();
  EXPECT_FALSE(flag.load());
}

}  // namespace

// A soak of the render worker without a toolkit: random sequences of
// starts, stops (at a row, just after a row's hand-off, at a random moment),
// stops followed by a start within one row, clicks (a zoomed view), recalls
// of a stored view, and shutdowns (Halt and join on the user-interface
// thread) at random moments, among them while a hand-off waits in the queue.
// A stand-in user-interface thread runs the posted hand-offs; a recording
// view keeps the window's state and checks every hand-off as it comes:
//   - the stop caption, then the disabled File menu, before row 0; rows in
//     order, each holding the counts of the plain rule and the rows above it
//     cleared; the start caption, then the enabled File menu, after the last
//     row; all on the user-interface thread;
//   - nothing at all after the shutdown;
// and, once the worker is idle, the whole grid: rows 0..k of the view, -1
// above, k as the step asked for. Bounded by SORAPIKA_SOAK_SEQUENCES and
// SORAPIKA_SOAK_SECONDS; SORAPIKA_SOAK_SEED repeats a run. Runs under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/rule/drawparam.h"
#include "engine/rule/escape.h"
#include "engine/number/extended.h"
#include "engine/pipeline/renderworker.h"
#include "engine/view/settings.h"
#include "tests/support/soak_support.h"
#include "tests/support/ext_literal.h"
#include "tests/support/ui_standin.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kDefaultSeed = 0x50a1'4a11'2024ULL;
constexpr int kDefaultSequences = 300;
constexpr int kDefaultSeconds = 60;
// A wait for an event of the worker that does not come is a hang; every
// wait ends as soon as its event occurs.
constexpr auto kEventGuard = 60s;
// A shutdown waits at most for the row in progress.
constexpr auto kPromptShutdown = 10s;

// ---------------------------------------------------------------------------
// The user-interface thread (fixtures::UiStandIn): runs posted calls in
// order on its own thread. It can be held after the call it is running, and
// given a call ahead of those that wait (as the shutdown comes ahead of the
// hand-offs that the worker has posted meanwhile). Its waits for calls to
// run are bounded behind the watchdog, which reports a hang with the seed.
constexpr auto kRunGuard = 300s;

// ---------------------------------------------------------------------------
// The window as the worker sees it: the button's caption and the File menu
// give four phases, which the worker's hand-offs pass through in a cycle.
enum class Phase {
  kIdle,       // start caption, menu enabled
  kCaptioned,  // stop caption, menu still enabled
  kDrawing,    // stop caption, menu disabled: rows are painted
  kEnding,     // start caption, menu still disabled
};

const char* PhaseName(Phase p) {
  switch (p) {
    case Phase::kIdle: return "idle";
    case Phase::kCaptioned: return "stop caption";
    case Phase::kDrawing: return "drawing";
    case Phase::kEnding: return "start caption";
  }
  return "?";
}

// Every seventh cell of the grid: enough to tell whether the worker has
// cleared or written it.
std::vector<std::int32_t> GridSample() {
  std::vector<std::int32_t> cells;
  for (std::size_t i = 0; i < kPictureSize * kPictureSize; i += 7) cells.push_back(countGrid[i].load());
  return cells;
}

// The recording view of one window's lifetime, with the user-interface
// actions that change what it expects (StartDrawing's rule included).
// Everything but Observe, WaitUntil and Failures runs on the user-interface
// thread.
class Window : public WorkerView {
 public:
  struct State {
    Phase phase = Phase::kIdle;
    int painted = 0;           // rows of the current picture painted
    bool started = false;      // a drawing has been started in this window
    int begunSinceStart = 0;   // kIdle -> kCaptioned since the last start
    bool lastStartClean = false;  // the worker was idle at the last start
    Phase phaseAtHalt = Phase::kIdle;
    bool halted = false;
    TSettingRec rec{};         // the settings of the last start
    TDrawParam param{};        // and its draw parameters
    long paints = 0;
    long drawings = 0;
  };

  Window(const std::atomic<bool>& flag, DrawRequests& requests, soak::ExpectedCounts& expected,
         std::thread::id ui)
      : flag_(flag), requests_(requests), expected_(expected), ui_(ui) {
    DefaultSetting(state_.rec);
    state_.param = DeriveDrawParam(state_.rec);
  }

  // The hand-offs, by what they change.
  enum class Kind { kStopCaption, kMenuOff, kRow, kStartCaption, kMenuOn };
  // Runs after each hand-off's checks, on the user-interface thread, inside
  // the hand-off (`row` for kRow): what the user does at that moment.
  std::function<void(Kind kind, int row)> onHandOff;

  // StartDrawing: nothing while drawing; otherwise the picture cleared and
  // the request raised, last.
  bool Start(const TSettingRec& rec) {
    if (flag_.load()) return false;
    {
      std::lock_guard lock(mutex_);
      State& s = state_;
      s.lastStartClean = s.phase == Phase::kIdle && (!s.started || s.begunSinceStart > 0);
      if (s.lastStartClean) gridAtStart_ = GridSample();
      s.started = true;
      s.begunSinceStart = 0;
      s.painted = 0;
      s.rec = rec;
      s.param = DeriveDrawParam(rec);
      ++s.drawings;
      Log("start");
    }
    requests_.Raise(DeriveDrawParam(rec));
    return true;
  }
  // The stop button: lowers the flag while it is raised.
  bool Stop() {
    if (!flag_.load()) return false;
    requests_.Lower();
    std::lock_guard lock(mutex_);
    Log("stop");
    return true;
  }
  // A failure seen by a step's own code on the user-interface thread.
  void Report(const std::string& what) {
    {
      std::lock_guard lock(mutex_);
      Fail(what);
    }
    cv_.notify_all();
  }
  // The shutdown has returned: the worker may not change anything now.
  void Halted() {
    {
      std::lock_guard lock(mutex_);
      state_.halted = true;
      state_.phaseAtHalt = state_.phase;
      Log("halted");
    }
    cv_.notify_all();
  }

  void PaintRow(int r) override {
    {
      std::lock_guard lock(mutex_);
      State& s = state_;
      Log("row " + std::to_string(r));
      OnUiThread("row");
      if (s.halted) Fail("row " + std::to_string(r) + " painted after the shutdown");
      if (s.phase != Phase::kDrawing)
        Fail("row " + std::to_string(r) + " painted in phase " + PhaseName(s.phase));
      if (r != s.painted)
        Fail("row " + std::to_string(r) + " painted after " + std::to_string(s.painted) +
             " rows of the picture");
      const soak::ExpectedCounts::Row& want = expected_.Of(s.param, r);
      for (int x = 0; x < kPictureSize; ++x)
        if (CountAt(x, r) != want[static_cast<std::size_t>(x)]) {
          Fail("row " + std::to_string(r) + " column " + std::to_string(x) + " holds " +
               std::to_string(CountAt(x, r)) + ", the rule gives " +
               std::to_string(want[static_cast<std::size_t>(x)]));
          break;
        }
      // The row above always, all rows above at some rows (a full check
      // at every row would cost more than the drawing).
      const int top = r % 50 == 0 || r == 1 ? kPictureSize : std::min(r + 2, kPictureSize);
      for (int x : {0, 133, 266, 399})
        for (int above = r + 1; above < top; ++above)
          if (CountAt(x, above) != kNotComputed) {
            Fail("row " + std::to_string(above) + " not cleared when row " + std::to_string(r) +
                 " is painted");
            x = kPictureSize;
            break;
          }
      s.painted = r + 1;
      ++s.paints;
    }
    cv_.notify_all();
    RunHook(Kind::kRow, r);
  }

  void SetButtonCaption(const std::string& caption) override {
    {
      std::lock_guard lock(mutex_);
      State& s = state_;
      Log("caption " + caption);
      OnUiThread("caption");
      if (s.halted) Fail("caption " + caption + " after the shutdown");
      if (caption == kStopCaption) {
        if (s.phase != Phase::kIdle) Fail(std::string("stop caption in phase ") + PhaseName(s.phase));
        s.phase = Phase::kCaptioned;
        ++s.begunSinceStart;
      } else if (caption == kStartCaption) {
        if (s.phase != Phase::kDrawing)
          Fail(std::string("start caption in phase ") + PhaseName(s.phase));
        s.phase = Phase::kEnding;
      } else {
        Fail("unknown caption " + caption);
      }
    }
    cv_.notify_all();
    RunHook(caption == kStopCaption ? Kind::kStopCaption : Kind::kStartCaption, -1);
  }

  void SetFileMenuEnabled(bool enabled) override {
    {
      std::lock_guard lock(mutex_);
      State& s = state_;
      Log(enabled ? "menu on" : "menu off");
      OnUiThread("menu");
      if (s.halted) Fail("File menu changed after the shutdown");
      const Phase from = enabled ? Phase::kEnding : Phase::kCaptioned;
      if (s.phase != from)
        Fail(std::string(enabled ? "menu enabled" : "menu disabled") + " in phase " +
             PhaseName(s.phase));
      s.phase = enabled ? Phase::kIdle : Phase::kDrawing;
    }
    cv_.notify_all();
    RunHook(enabled ? Kind::kMenuOn : Kind::kMenuOff, -1);
  }

  // Any thread.
  State Observe() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  std::vector<std::int32_t> GridAtStart() const {
    std::lock_guard lock(mutex_);
    return gridAtStart_;
  }
  template <typename Pred>
  bool WaitUntil(Pred pred) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kEventGuard, [&] { return !failures_.empty() || pred(state_); });
  }
  // The worker has ended the drawing of the last start: it began one since
  // (the stop caption), and the flag is down with the File menu enabled.
  // (No step stops a drawing whose request the worker may not have taken
  // while an earlier one was still being drawn.)
  bool Idle(const State& s) const {
    return !flag_.load() && s.phase == Phase::kIdle && (!s.started || s.begunSinceStart > 0);
  }
  bool WaitIdle() {
    return WaitUntil([this](const State& s) { return Idle(s); });
  }
  std::string Failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
  }
  std::string LastHandOffs() const {
    std::lock_guard lock(mutex_);
    return Outline();
  }

 private:
  void RunHook(Kind kind, int row) {
    if (!onHandOff) return;
    const auto hook = onHandOff;  // a copy: the hook may replace itself
    hook(kind, row);
  }
  // mutex_ held.
  void Fail(const std::string& what) {
    if (!failures_.empty()) return;  // the first one tells
    failures_ = what + "\n  last hand-offs: " + Outline();
  }
  void OnUiThread(const char* what) {
    if (std::this_thread::get_id() != ui_) Fail(std::string(what) + " off the user-interface thread");
  }
  void Log(std::string e) {
    log_.push_back(std::move(e));
    if (log_.size() > 1000) log_.pop_front();
  }
  std::string Outline() const {
    std::string s;
    int first = -1, last = -1;
    auto flush = [&] {
      if (first < 0) return;
      s += first == last ? "row " + std::to_string(first) + "; "
                         : "rows " + std::to_string(first) + ".." + std::to_string(last) + "; ";
      first = last = -1;
    };
    for (const std::string& e : log_) {
      if (e.rfind("row ", 0) == 0) {
        const int r = std::stoi(e.substr(4));
        if (first >= 0 && r != last + 1) flush();
        if (first < 0) first = r;
        last = r;
        continue;
      }
      flush();
      s += e + "; ";
    }
    flush();
    return s;
  }

  const std::atomic<bool>& flag_;
  DrawRequests& requests_;
  soak::ExpectedCounts& expected_;
  const std::thread::id ui_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  State state_;
  std::vector<std::int32_t> gridAtStart_;
  std::deque<std::string> log_;
  std::string failures_;
};

// What the final picture of a step must be.
struct Outcome {
  enum Kind { kFinished, kStoppedAt, kStopped } kind = kFinished;
  int row = 399;  // kStoppedAt: the last row painted
  static Outcome Finished() { return {}; }
  static Outcome StoppedAt(int r) { return {kStoppedAt, r}; }
  static Outcome Stopped() { return {kStopped, -1}; }
};

// One window's lifetime: the view, the hand-off, the worker and its thread.
struct Lifetime {
  std::unique_ptr<Window> window;
  std::unique_ptr<PostedHandOff> handOff;
  std::unique_ptr<RenderWorker> worker;
  std::atomic<bool> terminated{false};
  std::thread thread;
  Clock::duration shutdown{};
  // Hand-offs posted and begun: the worker posts one only when the one
  // before has been run.
  std::atomic<long> posted{0};
  std::atomic<long> begun{0};
};

class Soak {
 public:
  explicit Soak(const soak::Options& o) : options_(o), rng_(o.seed), dog_(o.seed) {}
  // After a failure the last window is still open.
  ~Soak() {
    if (life_) {
      dog_.Arm("the shutdown after a failure", 120s);
      ui_.RunSync([this] { ShutdownOnUi(); });
      ui_.Drain();
    }
  }
  Soak(const Soak&) = delete;
  Soak& operator=(const Soak&) = delete;

  // Runs the sequences; returns the first failure, empty when none.
  std::string Run() {
    SetExtendedPrecisionMode();
    ClearCountGrid();
    Open();
    const auto begin = Clock::now();
    for (sequence_ = 0; sequence_ < options_.sequences; ++sequence_) {
      if (Clock::now() - begin >= options_.budget) break;
      actions_.clear();
      const int steps = rng_.Int(1, 5);
      for (int i = 0; i < steps && failure_.empty(); ++i) Step();
      if (!failure_.empty()) break;
    }
    if (failure_.empty()) Shutdown();  // the last window, idle
    std::printf("[ soak     ] seed %llu: %d sequences, %d steps, %ld drawings, %ld rows, %d shutdowns "
                "in %.1f s\n",
                static_cast<unsigned long long>(options_.seed), sequence_, steps_, drawings_,
                paints_, shutdowns_,
                std::chrono::duration<double>(Clock::now() - begin).count());
    static const char* const kNames[] = {"start",  "stop at a row",  "stop at a moment", "click",
                                         "stop and start", "recall", "shutdown"};
    for (std::size_t i = 0; i < spent_.size(); ++i)
      std::printf("[ soak     ]   %-16s %4d steps, %6.2f s\n", kNames[i], taken_[i],
                  std::chrono::duration<double>(spent_[i]).count());
    return failure_;
  }
  int sequences() const { return sequence_; }

 private:
  enum Action { kStart, kStopAtRow, kStopAfterPaints, kClick, kStopThenStart, kRecall, kShutdown };

  void Step() {
    ++steps_;
    static constexpr std::array<int, 7> kWeights = {12, 14, 12, 10, 16, 8, 14};
    const auto action = static_cast<Action>(rng_.Weighted(kWeights));
    dog_.Arm("sequence " + std::to_string(sequence_) + " after " + Actions(), 120s);
    const auto begin = Clock::now();
    switch (action) {
      case kStart: StartStep(); break;
      case kStopAtRow: StopAtRowStep(); break;
      case kStopAfterPaints: StopAfterPaintsStep(); break;
      case kClick: ClickStep(); break;
      case kStopThenStart: StopThenStartStep(); break;
      case kRecall: RecallStep(); break;
      case kShutdown: ShutdownStep(); break;
    }
    dog_.Disarm();
    spent_[action] += Clock::now() - begin;
    ++taken_[action];
    if (verbose_)
      std::printf("[ soak     ] %d: %.3f s: %s\n", sequence_,
                  std::chrono::duration<double>(Clock::now() - begin).count(), Actions().c_str());
  }

  // --------------------------------------------------------------- views

  TSettingRec PickView(bool slowAllowed) {
    for (;;) {
      const soak::View& v = soak::kViews[rng_.Int(0, soak::kViewCount - 1)];
      if (v.cost == soak::View::kSlow && !slowAllowed) continue;
      if (v.cost == soak::View::kMedium && !rng_.Chance(0.15)) continue;
      Note(std::string("view \"") + v.name + "\"");
      return soak::ViewRecord(v, rng_.Chance(0.3), rng_.Int(0, 5));
    }
  }
  TSettingRec PickSlowView() {
    for (const soak::View& v : soak::kViews)
      if (v.cost == soak::View::kSlow && rng_.Chance(0.8)) {
        Note(std::string("view \"") + v.name + "\"");
        return soak::ViewRecord(v, rng_.Chance(0.3), rng_.Int(0, 5));
      }
    return PickView(true);
  }
  TSettingRec PickForStop() { return rng_.Chance(0.3) ? PickSlowView() : PickView(false); }

  // A row at which to act in a drawing of `rec`: in a slow view one of the
  // first rows, so that the steps stay short.
  int RandomRow(const TSettingRec& rec) { return rng_.Int(0, Slow(rec) ? 80 : 399); }
  static bool Slow(const TSettingRec& rec) {
    for (const soak::View& v : soak::kViews)
      if (v.cost == soak::View::kSlow && rec.kaisiR == soak::Real(v.kaisiR) &&
          rec.kaisiI == soak::Real(v.kaisiI) && rec.range == soak::Real(v.range))
        return true;
    return false;
  }

  // --------------------------------------------------------------- steps

  void StartStep() {
    Note("start");
    const TSettingRec rec = PickView(false);
    StartAndCheck(rec);
  }

  void StartAndCheck(const TSettingRec& rec) {
    Expect(StartOnUi(rec), "a start from idle was refused");
    WaitAndCheck(Outcome::Finished());
  }

  // Starts `rec` on the user-interface thread; `paintsBefore` gets the
  // number of rows painted in this window until then.
  bool StartOnUi(const TSettingRec& rec, long* paintsBefore = nullptr) {
    bool started = false;
    ui_.RunSync([&] {
      if (paintsBefore) *paintsBefore = W().Observe().paints;
      started = W().Start(rec);
    });
    return started;
  }
  // The hook is read on the user-interface thread (inside hand-offs, even
  // after the worker looks idle): it is set there.
  void SetHook(std::function<void(Window::Kind, int)> hook) {
    ui_.RunSync([&] { W().onHandOff = std::move(hook); });
  }
  // Waits until `n` more rows than `base` have been painted.
  void WaitPaints(long base, int n) {
    Expect(W().WaitUntil([&](const Window::State& s) { return s.paints >= base + n; }),
           "no row " + std::to_string(n) + " (hang)");
  }

  void StopAtRowStep() {
    const TSettingRec rec = PickForStop();
    const int k = RandomRow(rec);
    const bool afterHandOff = rng_.Chance(0.3);
    Note("stop " + std::string(afterHandOff ? "just after" : "during") + " the hand-off of row " +
         std::to_string(k));
    bool fired = false;
    SetHook([&, k, afterHandOff](Window::Kind kind, int r) {
      if (fired || kind != Window::Kind::kRow || r != k) return;
      fired = true;
      if (afterHandOff)
        ui_.RunBeforeNextPost([this] { W().Stop(); });
      else if (!W().Stop())
        W().Report("the stop found the flag down");
    });
    Expect(StartOnUi(rec), "a start from idle was refused");
    // A stop just after row k's hand-off lets the worker take row k + 1.
    WaitAndCheck(Outcome::StoppedAt(afterHandOff ? std::min(k + 1, 399) : k));
    SetHook(nullptr);
    Expect(fired, "row " + std::to_string(k) + " was never painted");
  }

  void StopAfterPaintsStep() {
    const TSettingRec rec = PickForStop();
    if (rng_.Chance(0.25)) {
      // Stopped before the worker has even begun: it still draws row 0.
      Note("stop at once");
      ui_.RunSync([&] {
        Expect(W().Start(rec), "a start from idle was refused");
        Expect(W().Stop(), "the stop found the flag down");
      });
      WaitAndCheck(Outcome::StoppedAt(0));
      return;
    }
    const int n = RandomRow(rec);
    Note("stop posted after " + std::to_string(n) + " rows");
    long base = 0;
    Expect(StartOnUi(rec, &base), "a start from idle was refused");
    WaitPaints(base, n);
    // Posted: it runs whenever the user-interface thread gets to it, before
    // or after the worker's next hand-off, or after the end.
    ui_.Post([this] { W().Stop(); });
    ui_.Drain();
    WaitAndCheck(Outcome::Stopped());
  }

  void ClickStep() {
    TSettingRec cur = W().Observe().rec;
    if (!cur.mandel || !soak::FarFromTheSet(cur.kaisiR, cur.kaisiI, cur.range)) {
      // Clicks are made in views whose next views stay cheap.
      Note("start of a view far from the set");
      const soak::View& far = soak::kViews[rng_.Int(0, 2)];
      cur = soak::ViewRecord(far, rng_.Chance(0.3), rng_.Int(0, 5));
      StartAndCheck(cur);
      if (!failure_.empty()) return;
    }
    static constexpr int kHalves[] = {400, 200, 100, 50};
    int zoom = 2, x = 200, y = 199;
    for (int tries = 0; tries < 50; ++tries) {
      const int z = rng_.Int(0, 3), cx = rng_.Int(0, 399), cy = rng_.Int(0, 399);
      const TSettingRec next = Clicked(cur, z, kHalves[z], cx, cy);
      if (soak::FarFromTheSet(next.kaisiR, next.kaisiI, next.range)) {
        zoom = z, x = cx, y = cy;
        break;
      }
    }
    Note("click at (" + std::to_string(x) + ", " + std::to_string(y) + "), zoom " +
         std::to_string(zoom));
    StartAndCheck(Clicked(cur, zoom, kHalves[zoom], x, y));
  }

  // The next view of a click at (x, y) with half-width `half`, in the
  // order of the window's computation.
  static TSettingRec Clicked(const TSettingRec& cur, int zoom, int half, int x, int y) {
    TSettingRec next = cur;
    const Extended dx = static_cast<Extended>(x) - half;
    const Extended dy = static_cast<Extended>(kPictureSize - 1) - y - half;
    next.kaisiR = dx * cur.range * 0.0025_x + cur.kaisiR;
    next.kaisiI = dy * cur.range * 0.0025_x + cur.kaisiI;
    next.range = cur.range / (200.0_x / half);
    next.kakudai = zoom;
    return next;
  }

  void StopThenStartStep() {
    const TSettingRec a = PickForStop();
    const TSettingRec b = PickView(false);
    const int moment = rng_.Int(0, 4);
    auto restart = [this, b] {
      W().Stop();
      if (!W().Start(b)) W().Report("the start after a stop was refused");
    };
    bool started = false;
    switch (moment) {
      case 0:
      case 1: {
        const int k = RandomRow(a);
        const bool within = moment == 0;
        Note("stop and start " + std::string(within ? "during" : "just after") +
             " the hand-off of row " + std::to_string(k));
        SetHook([this, k, within, restart](Window::Kind kind, int r) {
          if (kind != Window::Kind::kRow || r != k) return;
          W().onHandOff = nullptr;
          if (within)
            restart();
          else
            ui_.RunBeforeNextPost(restart);
        });
        started = StartOnUi(a);
        break;
      }
      case 2:
        Note("start, stop and start at once");
        ui_.RunSync([&] {
          started = W().Start(a);
          restart();
        });
        break;
      case 3:
      case 4: {
        // One posted call (within one row) or two (the end of the first
        // drawing may come between them).
        const int n = RandomRow(a);
        const bool together = moment == 3;
        Note("stop and start posted after " + std::to_string(n) + " rows" +
             (together ? "" : ", as two calls"));
        long base = 0;
        started = StartOnUi(a, &base);
        WaitPaints(base, n);
        if (together) {
          ui_.Post(restart);
        } else {
          ui_.Post([this] { W().Stop(); });
          ui_.Post([this, b] {
            if (!W().Start(b)) W().Report("the start after a stop was refused");
          });
        }
        ui_.Drain();
        break;
      }
    }
    Expect(started, "a start from idle was refused");
    // A drawing of b, whole, whatever the moment: if a ended before the
    // stop, b simply starts from idle.
    WaitAndCheck(Outcome::Finished());
    if (failure_.empty()) {
      const Window::State s = W().Observe();
      Expect(SameRecord(s.rec, b), "the last drawing is not the restarted view");
    }
  }

  void RecallStep() {
    const int slot = rng_.Int(0, 2);
    if (!slots_[static_cast<std::size_t>(slot)] || rng_.Chance(0.3)) {
      // Store first: the settings of the last start (a slow view is not
      // drawn whole: a cheap one is drawn first).
      if (Slow(W().Observe().rec)) {
        Note("start");
        StartAndCheck(PickView(false));
        if (!failure_.empty()) return;
      }
      slots_[static_cast<std::size_t>(slot)] = W().Observe().rec;
      Note("store slot " + std::to_string(slot + 1));
      if (rng_.Chance(0.5)) {
        Note("start");
        StartAndCheck(PickView(false));
        if (!failure_.empty()) return;
      }
    }
    Note("recall slot " + std::to_string(slot + 1));
    StartAndCheck(*slots_[static_cast<std::size_t>(slot)]);
  }

  void ShutdownStep() {
    const int moment = rng_.Int(0, 5);
    bool started = false;
    switch (moment) {
      case 0:
        Note("shutdown while idle");
        ui_.RunSync([this] { ShutdownOnUi(); });
        break;
      case 1: {
        Note("start and shutdown at once");
        const TSettingRec rec = PickForStop();
        ui_.RunSync([&] {
          started = W().Start(rec);
          ShutdownOnUi();
        });
        break;
      }
      case 2: {
        const TSettingRec rec = PickForStop();
        const int n = RandomRow(rec);
        Note("shutdown posted after " + std::to_string(n) + " rows");
        long base = 0;
        started = StartOnUi(rec, &base);
        WaitPaints(base, n);
        ui_.Post([this] { ShutdownOnUi(); });
        break;
      }
      case 3: {
        // The user-interface thread is busy; the worker posts its next
        // hand-off and waits; the shutdown comes first.
        const TSettingRec rec = PickForStop();
        const int n = RandomRow(rec);
        Note("shutdown with a hand-off waiting, after " + std::to_string(n) + " rows");
        long base = 0;
        started = StartOnUi(rec, &base);
        WaitPaints(base, n);
        ui_.Pause();
        // Unless the drawing has ended meanwhile, a hand-off comes.
        if (!W().Idle(W().Observe())) Expect(ui_.WaitPending(1), "no hand-off posted (hang)");
        ui_.PostFront([this] { ShutdownOnUi(); });
        ui_.Resume();
        break;
      }
      case 4:
      case 5: {
        // Right after one of the hand-offs (before the worker's next one),
        // or after a stop and a start within a row (the worker is then
        // between two drawings).
        using Kind = Window::Kind;
        static constexpr std::array<int, 5> kKindWeights = {1, 1, 5, 1, 1};
        static const char* const kKindNames[] = {"the stop caption", "the disabled menu", "row",
                                                 "the start caption", "the enabled menu"};
        const bool restart = moment == 5;
        const Kind target = restart ? Kind::kRow : static_cast<Kind>(rng_.Weighted(kKindWeights));
        // A slow view only where the shutdown comes among its first rows.
        const TSettingRec rec = target == Kind::kRow ? PickForStop() : PickView(false);
        const TSettingRec b = PickView(false);
        const int k = target == Kind::kRow ? RandomRow(rec) : -1;
        Note("shutdown after the hand-off of " +
             std::string(kKindNames[static_cast<int>(target)]) +
             (k >= 0 ? " " + std::to_string(k) : "") +
             (restart ? ", with a stop and a start in it" : ""));
        SetHook([this, target, k, restart, b](Kind kind, int r) {
          if (kind != target || r != k) return;
          W().onHandOff = nullptr;
          if (restart) {
            W().Stop();
            W().Start(b);
          }
          ui_.PostFront([this] { ShutdownOnUi(); });
        });
        started = StartOnUi(rec);
        break;
      }
    }
    if (moment != 0) Expect(started, "a start from idle was refused");
    if (!W().WaitUntil([](const Window::State& s) { return s.halted; })) {
      Expect(false, "the shutdown did not happen (hang)");
      return;
    }
    if (!failure_.empty()) return;
    if (const std::string f = W().Failures(); !f.empty()) return Expect(false, f);
    AfterShutdown();
    Open();
  }

  // ------------------------------------------------------------ lifetime

  Window& W() { return *life_->window; }

  // A new window: its view, hand-off and worker (the pipeline's size varies)
  // and the grid cleared, as the window's creation does.
  void Open() {
    auto l = std::make_unique<Lifetime>();
    l->window = std::make_unique<Window>(flag_, requests_, expected_, ui_.id());
    Lifetime* raw = l.get();
    l->handOff = std::make_unique<PostedHandOff>([this, raw](std::function<void()> f) {
      if (raw->begun.load() != raw->posted.load())
        raw->window->Report("a hand-off posted while " +
                            std::to_string(raw->posted.load() - raw->begun.load()) +
                            " posted before had not begun");
      raw->posted.fetch_add(1);
      ui_.Post([raw, f = std::move(f)] {
        raw->begun.fetch_add(1);
        f();
      });
    });
    const unsigned threads = static_cast<unsigned>(rng_.Int(1, 3));
    l->worker = std::make_unique<RenderWorker>(requests_, *l->handOff, *l->window, threads);
    l->thread = std::thread([raw] { raw->worker->Run(raw->terminated); });
    life_ = std::move(l);
    ui_.RunSync([] { ClearCountGrid(); });
  }

  // The window's shutdown, on the user-interface thread: terminate flag,
  // Halt, join. While it runs, this thread runs no posted call.
  void ShutdownOnUi() {
    Lifetime& l = *life_;
    if (!l.thread.joinable()) return;
    const auto begin = Clock::now();
    l.terminated = true;
    l.worker->Halt();
    l.thread.join();
    l.shutdown = Clock::now() - begin;
    l.window->Halted();
  }

  void Shutdown() {
    ui_.RunSync([this] { ShutdownOnUi(); });
    AfterShutdown();
  }

  // The calls still queued run now and must change nothing; the grid holds
  // what the worker had done when it was halted.
  void AfterShutdown() {
    ++shutdowns_;
    ui_.Drain();
    Lifetime& l = *life_;
    Window& w = *l.window;
    Absorb(w);
    Expect(!flag_.load(), "the flag is raised after the shutdown");
    Expect(l.shutdown < kPromptShutdown,
           "the shutdown took " +
               std::to_string(std::chrono::duration<double>(l.shutdown).count()) + " s");
    const Window::State s = w.Observe();
    if (s.started && s.lastStartClean && failure_.empty()) {
      const std::vector<std::int32_t> before = w.GridAtStart();
      const bool begun = s.begunSinceStart > 0;
      if (!begun || s.phaseAtHalt == Phase::kCaptioned) {
        // The worker had not cleared the grid yet.
        Expect(GridSample() == before, "the grid changed before the drawing began (phase " +
                                             std::string(PhaseName(s.phaseAtHalt)) + ")");
      } else {
        // Rows painted, then at most one row counted but not painted.
        const int painted = s.painted;
        int counted = 0;
        while (counted < kPictureSize && CountAt(0, counted) != kNotComputed) ++counted;
        const int most = s.phaseAtHalt == Phase::kDrawing ? painted + 1 : painted;
        Expect(counted >= painted && counted <= std::min(most, kPictureSize),
               std::to_string(counted) + " rows counted, " + std::to_string(painted) +
                   " painted, halted in phase " + PhaseName(s.phaseAtHalt));
        CheckGrid(s.param, std::min(counted, kPictureSize) - 1);
      }
    }
    life_.reset();  // the worker's pipeline is joined here
  }

  // ------------------------------------------------------------ checking

  void Absorb(Window& w) {
    paints_ += w.Observe().paints;
    drawings_ += w.Observe().drawings;
    const std::string f = w.Failures();
    if (!f.empty()) Expect(false, f);
  }

  void WaitAndCheck(const Outcome& want) {
    if (!failure_.empty()) return;
    Window& w = W();
    if (!w.WaitIdle()) {
      const std::string f = w.Failures();
      Expect(false, f.empty() ? "the worker did not end the drawing (hang)" : f);
      return;
    }
    {
      const std::string f = w.Failures();
      if (!f.empty()) return Expect(false, f);
    }
    const Window::State s = w.Observe();
    const int last = s.painted - 1;
    const std::string handOffs = "\n  last hand-offs: " + w.LastHandOffs();
    switch (want.kind) {
      case Outcome::kFinished:
        Expect(last == 399, "the drawing ended after row " + std::to_string(last) + handOffs);
        break;
      case Outcome::kStoppedAt:
        Expect(last == want.row, "stopped after row " + std::to_string(last) + ", not row " +
                                     std::to_string(want.row) + handOffs);
        break;
      case Outcome::kStopped:
        Expect(last >= 0, "no row painted");
        break;
    }
    CheckGrid(s.param, last);
  }

  // Rows 0..last hold the rule's counts of `p`; the rows above hold -1.
  void CheckGrid(const TDrawParam& p, int last) {
    for (int r = 0; r < kPictureSize && failure_.empty(); ++r) {
      const soak::ExpectedCounts::Row* want = r <= last ? &expected_.Of(p, r) : nullptr;
      for (int x = 0; x < kPictureSize; ++x) {
        const std::int32_t v = CountAt(x, r);
        const std::int32_t w = want ? (*want)[static_cast<std::size_t>(x)] : kNotComputed;
        if (v != w) {
          Expect(false, "grid (" + std::to_string(x) + ", " + std::to_string(r) + ") holds " +
                            std::to_string(v) + ", not " + std::to_string(w) +
                            " (last row " + std::to_string(last) + ")");
          break;
        }
      }
    }
  }

  void Expect(bool ok, const std::string& what) {
    if (ok || !failure_.empty()) return;
    failure_ = "seed " + std::to_string(options_.seed) + ", sequence " +
               std::to_string(sequence_) + ": " + what + "\n  steps: " + Actions();
  }
  void Note(std::string a) {
    actions_.push_back(std::move(a));
    dog_.Arm("seed " + std::to_string(options_.seed) + ", sequence " + std::to_string(sequence_) +
                 ": " + Actions(),
             120s);
  }
  std::string Actions() const {
    std::string s;
    for (const std::string& a : actions_) s += a + "; ";
    return s;
  }

  const soak::Options options_;
  soak::Rng rng_;
  soak::Watchdog dog_;
  soak::ExpectedCounts expected_;
  std::atomic<bool> flag_{false};
  DrawRequests requests_{flag_};
  fixtures::UiStandIn ui_{kEventGuard, kRunGuard};
  std::unique_ptr<Lifetime> life_;
  std::array<std::optional<TSettingRec>, 3> slots_;
  std::vector<std::string> actions_;
  std::string failure_;
  int sequence_ = 0;
  int steps_ = 0;
  int shutdowns_ = 0;
  long drawings_ = 0;
  long paints_ = 0;
  std::array<Clock::duration, 7> spent_{};
  // SORAPIKA_SOAK_VERBOSE=1: every step with its time.
  const bool verbose_ = soak::EnvironmentNumber("SORAPIKA_SOAK_VERBOSE", 0) != 0;
  std::array<int, 7> taken_{};
};

TEST(RenderWorkerSoak, RandomSequences) {
  const soak::Options options =
      soak::OptionsFromEnvironment(kDefaultSeed, kDefaultSequences, kDefaultSeconds);
  Soak soak(options);
  const std::string failure = soak.Run();
  EXPECT_EQ(failure, "") << "repeat with SORAPIKA_SOAK_SEED=" << options.seed;
  if (failure.empty()) {
    EXPECT_GT(soak.sequences(), 0) << "no sequence within the time budget";
  }
}

}  // namespace

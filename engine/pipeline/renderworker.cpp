#include "engine/pipeline/renderworker.h"

#include <thread>
#include <utility>

#include "engine/rule/escape.h"
#include "engine/number/extended.h"

std::atomic<bool> drawing{false};
DrawRequests drawRequests{drawing};

// ---------------------------------------------------------------------------
// DrawRequests

std::uint64_t DrawRequests::Raise(const TDrawParam& p) {
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    param_ = p;
    id = ++latest_;
    // Under the lock, so that End of an older drawing cannot slip between
    // the new number and the raise and lower the new drawing's flag.
    flag_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
  return id;
}

void DrawRequests::Lower() { flag_.store(false, std::memory_order_release); }

void DrawRequests::Shutdown() {
  flag_.store(false, std::memory_order_release);
  {
    // Taking the lock orders the caller's terminate flag before a sleeping
    // worker's next test of its condition.
    std::lock_guard lock(mutex_);
  }
  wake_.notify_all();
}

std::uint64_t DrawRequests::Latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

bool DrawRequests::IsCurrent(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  return latest_ == id;
}

bool DrawRequests::Take(std::uint64_t after, const std::atomic<bool>& terminated,
                        std::uint64_t& id, TDrawParam& p) {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [&] { return terminated.load() || latest_ != after; });
  if (terminated.load()) return false;
  id = latest_;
  p = param_;
  return true;
}

bool DrawRequests::Continues(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  return flag_.load(std::memory_order_acquire) && latest_ == id;
}

void DrawRequests::End(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (latest_ == id) flag_.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// PostedHandOff

// State shared with the events posted to the user-interface thread, which
// may outlive the PostedHandOff (they stay queued after shutdown). One call
// at a time goes through `state`:
//   kIdle -> kOffered (caller) -> kRunning (user-interface thread, which then
//   runs *op) -> kDone (same) -> kIdle (caller), or
//   kOffered -> kDropped (CancelAll, or the caller seeing the cancellation)
//   -> kIdle (caller).
// Whoever moves kOffered on first decides: a call either runs or is dropped.
struct PostedHandOff::Shared {
  enum State : int { kIdle, kOffered, kRunning, kDone, kDropped };
  Post post;
  Spins spins;
  std::atomic<int> state{kIdle};
  const std::function<void()>* op = nullptr;  // published by the kOffered store
  std::atomic<bool> cancelled{false};
  // True while the user-interface thread waits in Serve for the next call
  // within a burst: a call offered then is run there, without an event of
  // its own. The caller's store of kOffered and load of `watching`, and
  // Serve's store of `watching` and load of `state`, are sequentially
  // consistent: at least one side sees the other, so an offer is never left
  // without an event or a watcher (at worst it has both, and the event finds
  // nothing to do). No stale events pile up behind a burst, which would
  // each start a burst of their own.
  std::atomic<bool> watching{false};

  // Runs the offered call, if there is one. User-interface thread.
  bool TryRun() {
    int expected = kOffered;
    if (!state.compare_exchange_strong(expected, kRunning)) return false;
    struct MarkDone {
      std::atomic<int>& s;
      ~MarkDone() {
        s.store(kDone);
        s.notify_all();
      }
    } markDone{state};
    (*op)();
    return true;
  }
};

namespace {

using SpinClock = std::chrono::steady_clock;

// Waits until `done` holds or `limit` has passed, yielding the processor in
// the loop (a bare pause-spin stalls when both threads share a processor).
template <typename Done>
bool SpinUntil(std::chrono::microseconds limit, Done done) {
  if (limit.count() <= 0) return done();
  const auto until = SpinClock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (SpinClock::now() >= until) return false;
    std::this_thread::yield();
  }
}

}  // namespace

PostedHandOff::PostedHandOff(Post post, Spins spins) : shared_(std::make_shared<Shared>()) {
  shared_->post = std::move(post);
  shared_->spins = spins;
}

PostedHandOff::~PostedHandOff() { CancelAll(); }

void PostedHandOff::Serve(const std::shared_ptr<Shared>& shared) {
  Shared& s = *shared;
  const auto start = SpinClock::now();
  while (s.TryRun()) {
    // Wait a moment for the next call: the caller, which spins as well, may
    // offer it within microseconds.
    if (s.spins.server.count() <= 0) return;
    if (s.spins.burst.count() <= 0) {
      // Every call has its own event, posted by the caller: the event loop
      // finds it at once.
      SpinUntil(s.spins.server, [&] { return s.state.load() == Shared::kOffered; });
      return;
    }
    // Within the burst the next call is run here; the caller posts no event
    // for a call offered while `watching` is true.
    if (SpinClock::now() - start >= s.spins.burst) return;
    s.watching.store(true);
    const bool offered =
        SpinUntil(s.spins.server, [&] { return s.state.load() == Shared::kOffered; });
    s.watching.store(false);
    if (!offered && s.state.load() != Shared::kOffered) return;
  }
}

bool PostedHandOff::Synchronize(const std::function<void()>& op) {
  std::lock_guard callers(callers_);
  Shared& s = *shared_;
  if (s.cancelled.load()) return false;
  s.op = &op;
  s.state.store(Shared::kOffered);
  int expected = Shared::kOffered;
  if (s.cancelled.load() && s.state.compare_exchange_strong(expected, Shared::kDropped)) {
    s.state.store(Shared::kIdle);
    return false;
  }
  if (!s.watching.load()) s.post([shared = shared_] { Serve(shared); });

  // A call that has begun is waited for even when cancelled meanwhile: it
  // uses `op`, which lives in the caller's frame.
  const auto finished = [&] {
    const int now = s.state.load();
    return now == Shared::kDone || now == Shared::kDropped;
  };
  if (!SpinUntil(s.spins.caller, finished)) {
    for (int now = s.state.load(); now == Shared::kOffered || now == Shared::kRunning;
         now = s.state.load())
      s.state.wait(now);
  }
  const bool ran = s.state.load() == Shared::kDone;
  s.op = nullptr;
  s.state.store(Shared::kIdle);
  return ran;
}

void PostedHandOff::CancelAll() {
  Shared& s = *shared_;
  s.cancelled.store(true);
  int expected = Shared::kOffered;
  if (s.state.compare_exchange_strong(expected, Shared::kDropped)) s.state.notify_all();
}

// ---------------------------------------------------------------------------
// RenderWorker

RenderWorker::RenderWorker(DrawRequests& requests, HandOff& handOff, WorkerView& view,
                           unsigned threads)
    : requests_(requests),
      handOff_(handOff),
      view_(view),
      pipeline_(threads),
      taken_(requests.Latest()) {}

void RenderWorker::Halt() {
  requests_.Shutdown();
  handOff_.CancelAll();
  pipeline_.Cancel();
}

void RenderWorker::Run(const std::atomic<bool>& terminated) {
  SetExtendedPrecisionMode();  // PitchOf is computed here
  // Whatever way Run is left, the compute threads stop and go to sleep.
  struct StopPipeline {
    RowPipeline& p;
    ~StopPipeline() { p.Cancel(); }
  } stopPipeline{pipeline_};

  const auto onUi = [this](const std::function<void()>& op) { return handOff_.Synchronize(op); };

  std::uint64_t id = 0;
  TDrawParam param;
  RowPipeline::Row row;
  while (requests_.Take(taken_, terminated, id, param)) {
    taken_ = id;
    const Extended pitch = PitchOf(param.range);
    pipeline_.Start(param, pitch);
    // Halt may have cancelled the pipeline just before this Start.
    if (terminated.load()) return;

    if (!onUi([this] { view_.SetButtonCaption(kStopCaption); })) return;
    if (!onUi([this] { view_.SetFileMenuEnabled(false); })) return;
    ClearCountGrid();

    for (int r = 0; r < kPictureSize; ++r) {
      if (!pipeline_.TakeRow(r, row)) {
        if (terminated.load()) return;
        break;
      }
      for (int x = 0; x < kPictureSize; ++x) SetCount(x, r, row[x]);
      // Tested on the user-interface thread, where StartDrawing clears the
      // picture for a new request: a superseded drawing paints nothing more.
      if (!onUi([this, id, r, &row] {
            if (requests_.IsCurrent(id)) view_.PaintRowCounts(r, row);
          }))
        return;
      if (terminated.load()) return;
      if (!requests_.Continues(id)) break;
    }

    pipeline_.Cancel();  // rows computed ahead of a stop are not wanted
    requests_.End(id);
    if (!onUi([this] { view_.SetButtonCaption(kStartCaption); })) return;
    if (!onUi([this] { view_.SetFileMenuEnabled(true); })) return;
    if (terminated.load()) return;
  }
}

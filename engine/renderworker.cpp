#include "engine/renderworker.h"

#include <utility>

#include "engine/escape.h"
#include "engine/extended.h"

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

// State shared with the calls posted to the user-interface thread, which may
// outlive the PostedHandOff (they stay queued after shutdown).
struct PostedHandOff::Shared {
  std::mutex mutex;
  std::condition_variable done;
  bool cancelled = false;
};

struct PostedHandOff::Call {
  enum class State { kPending, kRunning, kDone, kDropped };
  const std::function<void()>* op = nullptr;  // valid while kPending/kRunning
  State state = State::kPending;
};

PostedHandOff::PostedHandOff(Post post)
    : post_(std::move(post)), shared_(std::make_shared<Shared>()) {}

PostedHandOff::~PostedHandOff() { CancelAll(); }

bool PostedHandOff::Synchronize(const std::function<void()>& op) {
  auto call = std::make_shared<Call>();
  call->op = &op;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->cancelled) return false;
  }
  post_([shared = shared_, call] {
    {
      std::lock_guard lock(shared->mutex);
      if (shared->cancelled || call->state != Call::State::kPending) return;
      call->state = Call::State::kRunning;
    }
    struct MarkDone {
      Shared& s;
      Call& c;
      ~MarkDone() {
        {
          std::lock_guard lock(s.mutex);
          c.state = Call::State::kDone;
          c.op = nullptr;
        }
        s.done.notify_all();
      }
    } markDone{*shared, *call};
    (*call->op)();
  });

  std::unique_lock lock(shared_->mutex);
  // A call that has begun is waited for even when cancelled meanwhile: it
  // uses `op`, which lives in the caller's frame.
  shared_->done.wait(lock, [&] {
    return call->state == Call::State::kDone ||
           (shared_->cancelled && call->state == Call::State::kPending);
  });
  if (call->state == Call::State::kDone) return true;
  call->state = Call::State::kDropped;
  call->op = nullptr;
  return false;
}

void PostedHandOff::CancelAll() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->cancelled = true;
  }
  shared_->done.notify_all();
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
      if (!onUi([this, id, r] {
            if (requests_.IsCurrent(id)) view_.PaintRow(r);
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

// The render worker's logic, free of any toolkit: the start/stop requests
// that the window makes, the hand-off of work to the user-interface thread
// (cancellable at shutdown), and the loop that draws one picture after
// another. The window's thread class runs RenderWorker::Run as its body.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/rule/drawparam.h"
#include "engine/pipeline/rowpipeline.h"

// The captions of the start/stop button (one half-width blank each).
inline constexpr const char* kStartCaption = "開 始(&G)";
inline constexpr const char* kStopCaption = "中 止(&C)";

// The shared start/stop flag: raised by DrawRequests::Raise (the last step of
// StartDrawing), lowered by the stop button and by the worker at the end of a
// drawing. Always a plain store of true or false.
extern std::atomic<bool> drawing;

// The requests for drawings. Every start is a new request with its own
// number and its own copy of the draw parameters, so that a stop followed by
// a start within one row still gives a whole new picture, and the end of the
// stopped drawing cannot lower the flag of the new one. The worker sleeps on
// the condition until a request arrives or it is woken for shutdown.
//
// drawParam itself is never read off the user-interface thread: Raise copies
// it under the lock, and the worker reads only that copy, under the same
// lock, when it takes the request up. A later ApplySetting (after a stop)
// therefore never overlaps a read by the worker.
class DrawRequests {
 public:
  explicit DrawRequests(std::atomic<bool>& flag) : flag_(flag) {}
  DrawRequests(const DrawRequests&) = delete;
  DrawRequests& operator=(const DrawRequests&) = delete;

  // User-interface thread. A new request for a drawing with a copy of `p`:
  // its number is the previous one plus one; the flag is raised (release)
  // and the worker woken. Returns the new number.
  std::uint64_t Raise(const TDrawParam& p);
  // User-interface thread (stop button): lowers the flag. The worker notices
  // after the row in progress.
  void Lower();
  // Shutdown: lowers the flag and wakes a sleeping worker, which then sees
  // its terminate flag (set before this call).
  void Shutdown();

  // The number of the latest request, 0 before the first.
  std::uint64_t Latest() const;
  // True while `id` is the latest request.
  bool IsCurrent(std::uint64_t id) const;

  // Worker. Sleeps until a request newer than `after` exists or `terminated`
  // is true. Returns false on termination; otherwise stores the latest
  // request's number and parameters and returns true.
  bool Take(std::uint64_t after, const std::atomic<bool>& terminated, std::uint64_t& id,
            TDrawParam& p);
  // Worker, between rows: true while drawing `id` is to go on (the flag is
  // raised and no newer request has been made).
  bool Continues(std::uint64_t id) const;
  // Worker: the end of drawing `id`. Lowers the flag unless a newer request
  // has raised it again.
  void End(std::uint64_t id);

 private:
  std::atomic<bool>& flag_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t latest_ = 0;  // guarded by mutex_
  TDrawParam param_{};        // guarded by mutex_
};

// The program's requests, bound to `drawing`.
extern DrawRequests drawRequests;

// The synchronous call into the user-interface thread.
class HandOff {
 public:
  virtual ~HandOff() = default;
  // Runs `op` on the user-interface thread and waits until it has returned;
  // true then. Returns false at once, without running `op`, when the calls
  // have been cancelled before `op` began (also while it waits).
  virtual bool Synchronize(const std::function<void()>& op) = 0;
  // Cancels every waiting and later call. Called by shutdown on the
  // user-interface thread, which then no longer runs posted calls.
  virtual void CancelAll() = 0;
};

// A HandOff over a function that posts work to the user-interface thread's
// event queue. A posted event that runs after
// cancellation (or after this object is gone) does nothing. Calls from
// several threads are served one at a time.
//
// With spins, a hand-off between two processors costs microseconds instead
// of two thread wake-ups: the caller waits up to `caller` for its call to be
// run before it sleeps, and the user-interface thread, having run a call,
// waits up to `server` for the next one. Within `burst` from the start of an
// event it runs that call in the same event (which then needs no event of
// its own); after that, the next call comes in its own event, behind the
// window's other events. With a burst of 0 every call has its own event and
// the spin only spares the event loop a wake-up. The spins yield the
// processor in their loops and only follow a call: nothing spins while no
// call is made.
struct HandOffSpins {
  std::chrono::microseconds caller{0};
  std::chrono::microseconds server{0};
  std::chrono::microseconds burst{0};
};

class PostedHandOff : public HandOff {
 public:
  using Post = std::function<void(std::function<void()>)>;
  using Spins = HandOffSpins;
  // The spins of the window's worker: 50 us on each side, bursts of 4 ms.
  static constexpr Spins kWindowSpins{std::chrono::microseconds(50), std::chrono::microseconds(50),
                                      std::chrono::microseconds(4000)};

  explicit PostedHandOff(Post post, Spins spins = {});
  ~PostedHandOff() override;

  bool Synchronize(const std::function<void()>& op) override;
  void CancelAll() override;

 private:
  struct Shared;
  static void Serve(const std::shared_ptr<Shared>& shared);
  std::mutex callers_;  // one call at a time
  std::shared_ptr<Shared> shared_;
};

// What the worker changes on the user-interface thread. Called only through
// the HandOff, so always on that thread.
class WorkerView {
 public:
  virtual ~WorkerView() = default;
  // Colours row `r` of countGrid and puts it into the picture.
  virtual void PaintRow(int r) = 0;
  // The same, given the row's 400 counts (what countGrid holds in row r,
  // column 0 first) side by side. By default PaintRow(r).
  virtual void PaintRowCounts(int r, const std::int32_t* counts) {
    (void)counts;
    PaintRow(r);
  }
  // The caption of the start/stop button.
  virtual void SetButtonCaption(const std::string& caption) = 0;
  // The enabled state of the File menu.
  virtual void SetFileMenuEnabled(bool enabled) = 0;
};

// The body of the worker thread. Owns the row pipeline that computes the
// rows on every core; the rows are taken in order, written into countGrid
// and handed over one at a time.
class RenderWorker {
 public:
  // Created on the user-interface thread before any request that it is to
  // serve: requests made before the construction are not drawn. `threads`
  // is the pipeline's size (at least 1; the window gives the processors
  // that the process may use).
  RenderWorker(DrawRequests& requests, HandOff& handOff, WorkerView& view, unsigned threads);
  RenderWorker(const RenderWorker&) = delete;
  RenderWorker& operator=(const RenderWorker&) = delete;

  // The main loop; returns once `terminated` is true (tested while idle,
  // after every hand-off and at the end of each drawing). Per drawing: the
  // stop caption, the File menu disabled, the grid cleared, rows 0..399
  // taken, counted and painted until the drawing is stopped or superseded,
  // then the flag lowered (unless a newer request raised it), the start
  // caption and the File menu enabled. A row of a drawing that a newer
  // request has superseded is counted but not painted: the picture has
  // already been cleared for the new drawing.
  void Run(const std::atomic<bool>& terminated);

  // Shutdown, after the terminate flag has been set: lowers the flag,
  // cancels every pending hand-off and the pipeline, and wakes the worker.
  // Run then returns within one row at the most.
  void Halt();

 private:
  DrawRequests& requests_;
  HandOff& handOff_;
  WorkerView& view_;
  RowPipeline pipeline_;
  std::uint64_t taken_;  // the latest request taken up (worker thread only)
};

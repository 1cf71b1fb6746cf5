// A stand-in for the window's user-interface thread in tests without a
// toolkit: posted calls run in order on a thread of its own, as the event
// queue runs them. It can be held after the call it is running (a
// user-interface thread busy elsewhere, for instance in the shutdown
// sequence) and given a call ahead of those that wait (as the shutdown
// comes ahead of the hand-offs posted meanwhile), or one that slips in just
// before the next post (an event that arrives after the poster decided).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace fixtures {

class UiStandIn {
 public:
  // `guard` bounds the waits of WaitPending and RunSync: only a guard
  // against a hang, far beyond any step; every wait ends as soon as its
  // event occurs. `runGuard`, when given, bounds RunSync instead (a test
  // whose own watchdog reports a hang first).
  explicit UiStandIn(std::chrono::milliseconds guard = std::chrono::seconds(120),
                     std::chrono::milliseconds runGuard = std::chrono::milliseconds(0));
  // Runs what is still queued, then ends the thread.
  ~UiStandIn();
  UiStandIn(const UiStandIn&) = delete;
  UiStandIn& operator=(const UiStandIn&) = delete;

  // Queues `f` after every call posted so far.
  void Post(std::function<void()> f);
  // Queues `f` ahead of every call that waits.
  void PostFront(std::function<void()> f);
  // `f` goes into the queue just ahead of the next call that is posted.
  void RunBeforeNextPost(std::function<void()> f);

  // Runs `f` on this thread after everything posted so far and waits for
  // it. When it has not run within the guard the process ends with a
  // message: the call may still run later, on what the caller has left.
  void RunSync(const std::function<void()>& f);
  // Waits until every call posted so far has run (not while held).
  void Drain();

  // Returns once the thread has finished the call it was running and holds
  // every later one until Resume; nothing when it is held already.
  void Pause();
  void Resume();

  // Waits until at least `n` calls are held in the queue; false after the
  // guard.
  bool WaitPending(std::size_t n);

  std::thread::id id() const { return thread_.get_id(); }

 private:
  void Loop();

  const std::chrono::milliseconds guard_, runGuard_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::function<void()> beforeNext_;
  bool paused_ = false;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace fixtures

// The thread class of the platform: a body run on its own thread, a
// terminate flag, the priority, and the synchronous call into the
// user-interface thread, which shutdown can cancel.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "engine/pipeline/renderworker.h"

enum class TThreadPriority {
  tpNormal,  // the priority of the thread that created the object
};

class TThread {
 public:
  // The thread does not run yet: Start runs Execute. (A base constructor
  // cannot start a body that the derived class overrides.) Created on the
  // user-interface thread, whose event loop runs the synchronous calls.
  TThread();
  // Asks a running thread to end (terminate flag, pending calls cancelled)
  // and waits for it.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Runs Execute, then DoTerminate, on a new thread, in 64-bit-significand,
  // round-to-nearest precision mode.
  void Start();
  // Sets the terminate flag; Execute reads it and returns.
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  const std::atomic<bool>& TerminatedFlag() const { return terminated_; }
  // Waits until the body has returned (at once when it never started).
  void WaitFor();
  // True once the body has returned.
  bool Finished() const { return finished_.load(); }

  // Called on the thread itself.
  void SetPriority(TThreadPriority priority);

  // Runs `op` on the user-interface thread (through its event queue) and
  // waits until it has returned; true then. After CancelSynchronize a call
  // returns false at once without running `op`, also one already waiting.
  // Consecutive calls are handed over in microseconds, with the spins that
  // `handOffSpins` held when the object was created.
  bool Synchronize(const std::function<void()>& op) { return handOff_.Synchronize(op); }
  void CancelSynchronize() { handOff_.CancelAll(); }
  HandOff& SyncHandOff() { return handOff_; }

  // The spins of the synchronous calls of threads created from now on
  // (PostedHandOff::kWindowSpins unless changed). With a burst of 0 every
  // call is its own posted event, as tests that watch each one need.
  static inline HandOffSpins handOffSpins = PostedHandOff::kWindowSpins;

 protected:
  // The body. Returns when the work is done or the terminate flag is set.
  virtual void Execute() = 0;
  // The end-of-thread notification, run on the thread after Execute.
  virtual void DoTerminate() {}

 private:
  void Body();

  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  int creatorNice_ = 0;
  PostedHandOff handOff_;
  std::thread thread_;
};

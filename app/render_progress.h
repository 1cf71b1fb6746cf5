// The progress line of sorapika-render and the signals that end a run early.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "engine/rowpipeline.h"

// "m:ss", or "h:mm:ss" from an hour on.
std::string Duration(double seconds);

// A count of steps in three significant digits with a unit: "950", "1.23 k",
// "45.6 M", "7.89 G", "1.00 T".
std::string StepsText(std::uint64_t steps);

// The signals that end a run early, and the one that ends the monitor.
sigset_t MonitoredSignals();

// Ends the process by `sig` as if it had not been caught.
[[noreturn]] void DieBy(int sig);

// A thread that takes the ending signals (blocked everywhere else) and
// draws the progress line. A signal cancels the drawing, so that the main
// thread can throw away its unfinished files before the process ends.
class Monitor {
 public:
  // With `steps` (deep views, whose rows differ widely in cost) the line also
  // shows the steps so far, and the time left, from the rows done, is marked
  // as an estimate ("~").
  Monitor(RowPipeline& pipeline, bool showProgress, long totalRows,
          std::function<std::uint64_t()> steps = {})
      : pipeline_(pipeline), showProgress_(showProgress), totalRows_(totalRows), steps_(std::move(steps)),
        start_(std::chrono::steady_clock::now()), thread_([this] { Run(); }) {}
  ~Monitor() { Stop(); }
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  void RowsDone(long rows) { rowsDone_.store(rows, std::memory_order_relaxed); }
  // The signal that asked the run to end, or 0.
  int interrupted() const { return interrupted_.load(); }

  // Ends the thread; a progress line that was shown is completed.
  void Stop() {
    if (!thread_.joinable()) return;
    stopping_.store(true);
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
    if (lineShown_) {
      if (interrupted() == 0) Draw();
      std::fputc('\n', stderr);
    }
  }

 private:
  void Run() {
    const sigset_t set = MonitoredSignals();
    const timespec tick{0, 100'000'000};  // at most ten redraws a second
    while (!stopping_.load()) {
      const int sig = sigtimedwait(&set, nullptr, &tick);
      if (sig == SIGUSR1) continue;  // Stop's wake-up: stopping_ is set
      if (sig > 0) {
        interrupted_.store(sig);
        pipeline_.Cancel();
        return;
      }
      if (showProgress_ && Elapsed() >= 1.0) {
        Draw();
        lineShown_ = true;
      }
    }
  }

  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  void Draw() const {
    const long done = rowsDone_.load(std::memory_order_relaxed);
    const double elapsed = Elapsed();
    const std::string left =
        done > 0 ? Duration(elapsed * static_cast<double>(totalRows_ - done) / static_cast<double>(done))
                 : "?";
    if (steps_) {
      std::fprintf(stderr, "\r%3ld%%  %ld/%ld rows  %s steps  %s elapsed  ~%s left\x1b[K",
                   done * 100 / totalRows_, done, totalRows_, StepsText(steps_()).c_str(),
                   Duration(elapsed).c_str(), left.c_str());
    } else {
      std::fprintf(stderr, "\r%3ld%%  %ld/%ld rows  %s elapsed  %s left\x1b[K",
                   done * 100 / totalRows_, done, totalRows_, Duration(elapsed).c_str(), left.c_str());
    }
    std::fflush(stderr);
  }

  RowPipeline& pipeline_;
  const bool showProgress_;
  const long totalRows_;
  const std::function<std::uint64_t()> steps_;
  const std::chrono::steady_clock::time_point start_;
  std::atomic<long> rowsDone_{0};
  std::atomic<int> interrupted_{0};
  std::atomic<bool> stopping_{false};
  bool lineShown_ = false;  // by the thread until it is joined, then by Stop
  std::thread thread_;
};


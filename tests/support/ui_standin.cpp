#include "tests/support/ui_standin.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace fixtures {

UiStandIn::UiStandIn(std::chrono::milliseconds guard, std::chrono::milliseconds runGuard)
    : guard_(guard), runGuard_(runGuard.count() > 0 ? runGuard : guard), thread_([this] { Loop(); }) {}

UiStandIn::~UiStandIn() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    paused_ = false;
  }
  cv_.notify_all();
  thread_.join();
}

void UiStandIn::Post(std::function<void()> f) {
  {
    std::lock_guard lock(mutex_);
    if (beforeNext_) queue_.push_back(std::exchange(beforeNext_, nullptr));
    queue_.push_back(std::move(f));
  }
  cv_.notify_all();
}

void UiStandIn::PostFront(std::function<void()> f) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_front(std::move(f));
  }
  cv_.notify_all();
}

void UiStandIn::RunBeforeNextPost(std::function<void()> f) {
  std::lock_guard lock(mutex_);
  beforeNext_ = std::move(f);
}

void UiStandIn::RunSync(const std::function<void()>& f) {
  std::mutex m;
  std::condition_variable done;
  bool finished = false;
  Post([&] {
    f();
    std::lock_guard lock(m);
    finished = true;
    done.notify_all();
  });
  std::unique_lock lock(m);
  if (!done.wait_for(lock, runGuard_, [&] { return finished; })) {
    std::fprintf(stderr, "\nhung: a call on the stand-in user-interface thread did not run within %lld ms\n",
                 static_cast<long long>(runGuard_.count()));
    std::fflush(stderr);
    std::abort();
  }
}

void UiStandIn::Drain() {
  RunSync([] {});
}

void UiStandIn::Pause() {
  {
    std::lock_guard lock(mutex_);
    if (paused_) return;
  }
  RunSync([this] {
    std::lock_guard lock(mutex_);
    paused_ = true;
  });
}

void UiStandIn::Resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  cv_.notify_all();
}

bool UiStandIn::WaitPending(std::size_t n) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, guard_, [&] { return queue_.size() >= n; });
}

void UiStandIn::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return quit_ || (!paused_ && !queue_.empty()); });
    if (quit_ && queue_.empty()) return;
    if (paused_ && !quit_) continue;
    auto f = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    f();
    lock.lock();
  }
}

}  // namespace fixtures

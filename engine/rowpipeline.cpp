#include "engine/rowpipeline.h"

#include <algorithm>

#include "engine/extended.h"
#include "engine/rowkernel.h"

RowPipeline::RowPipeline(unsigned threads)
    : staging_(kPictureSize * kPictureSize), ready_(kPictureSize, 0) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { ComputeLoop(); });
}

RowPipeline::~RowPipeline() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    active_ = false;
    ++generation_;
  }
  workReady_.notify_all();
  rowReady_.notify_all();
  for (auto& t : threads_) t.join();
}

void RowPipeline::Start(const TDrawParam& p, long double pitch) {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    param_ = p;
    pitch_ = pitch;
    std::fill(ready_.begin(), ready_.end(), 0);
    nextRow_ = 0;
    active_ = true;
  }
  workReady_.notify_all();
}

void RowPipeline::Cancel() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    active_ = false;
    nextRow_ = kPictureSize;
  }
  rowReady_.notify_all();
}

bool RowPipeline::TakeRow(int r, Row& out) {
  std::unique_lock lock(mutex_);
  const std::uint64_t generation = generation_.load();
  rowReady_.wait(lock, [&] { return !active_ || generation_ != generation || ready_[r]; });
  if (!active_ || generation_ != generation) return false;
  std::copy_n(&staging_[static_cast<std::size_t>(r) * kPictureSize], kPictureSize, out);
  return true;
}

void RowPipeline::ComputeLoop() {
  SetExtendedPrecisionMode();
  Row row;
  std::unique_lock lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [&] { return quit_ || (active_ && nextRow_ < kPictureSize); });
    if (quit_) return;
    const int r = nextRow_++;
    const std::uint64_t generation = generation_.load();
    const TDrawParam p = param_;
    const long double pitch = pitch_;
    lock.unlock();

    // A cancelled or restarted picture is noticed between runs of pixels,
    // so that shutdown and a new start do not wait for a row nobody will take.
    bool abandoned = false;
    constexpr int kRun = 80;
    for (int x = 0; x < kPictureSize; x += kRun) {
      if (generation_.load(std::memory_order_relaxed) != generation) {
        abandoned = true;
        break;
      }
      EscapeRow(r, x, std::min(kRun, kPictureSize - x), pitch, p, row + x);
    }

    lock.lock();
    if (abandoned || generation_ != generation) continue;
    std::copy_n(row, kPictureSize, &staging_[static_cast<std::size_t>(r) * kPictureSize]);
    ready_[r] = 1;
    rowReady_.notify_all();
  }
}

#include "engine/pipeline/rowpipeline.h"

#include <algorithm>

#include "engine/number/extended.h"
#include "engine/rule/rowkernel.h"

namespace {

// Pixels computed between two looks at a cancellation: long enough that the
// row kernel keeps both of its pixels busy most of the run.
constexpr int kSpan = 80;

}  // namespace

RowPipeline::RowPipeline(unsigned threads)
    : staging_(static_cast<std::size_t>(kPictureSize) * kPictureSize), slotSeq_(kPictureSize, -1) {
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

void RowPipeline::Start(const TDrawParam& p, Extended pitch) {
  Start(p, pitch, kPictureSize, RowOrder::kUpward);
}

void RowPipeline::Start(const TDrawParam& p, Extended pitch, int size, RowOrder order) {
  // The window's picture may be computed ahead whole, as it always was; a
  // larger one a few rows per thread ahead of the consumer, fewer (but
  // never less than one a thread and two more) when rows are very long.
  const int threads = static_cast<int>(threads_.size());
  constexpr std::size_t kStagingBudget = std::size_t{64} << 20;  // bytes
  const auto withinBudget = static_cast<int>(
      std::min<std::size_t>(kStagingBudget / (sizeof(std::int32_t) * static_cast<std::size_t>(size)), 1 << 20));
  const int ahead = std::max(threads + 2, std::min(std::max(16, 4 * threads), withinBudget));
  const int depth = size <= kPictureSize ? size : std::min(size, ahead);
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    param_ = p;
    pitch_ = pitch;
    size_ = size;
    order_ = order;
    depth_ = depth;
    staging_.resize(static_cast<std::size_t>(depth) * static_cast<std::size_t>(size));
    slotSeq_.assign(static_cast<std::size_t>(depth), -1);
    nextSeq_ = 0;
    taken_ = 0;
    active_ = true;
  }
  workReady_.notify_all();
}

void RowPipeline::Cancel() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    active_ = false;
    nextSeq_ = size_;
  }
  rowReady_.notify_all();
}

template <typename CopyOut>
bool RowPipeline::Take(int r, CopyOut copyOut) {
  std::unique_lock lock(mutex_);
  const std::uint64_t generation = generation_.load();
  if (!active_ || taken_ >= size_ || RowAt(taken_) != r) return false;
  const int seq = taken_;
  const std::size_t slot = static_cast<std::size_t>(seq % depth_);
  rowReady_.wait(lock, [&] { return !active_ || generation_ != generation || slotSeq_[slot] == seq; });
  if (!active_ || generation_ != generation) return false;
  if (!copyOut(&staging_[slot * static_cast<std::size_t>(size_)], size_)) return false;
  // Compute threads may be waiting for room ahead of the consumer.
  const bool wasFull = nextSeq_ < size_ && nextSeq_ >= taken_ + depth_;
  ++taken_;
  lock.unlock();
  if (wasFull) workReady_.notify_all();
  return true;
}

bool RowPipeline::TakeRow(int r, Row& out) {
  return Take(r, [&](const std::int32_t* counts, int width) {
    if (width != kPictureSize) return false;
    std::copy_n(counts, kPictureSize, out);
    return true;
  });
}

bool RowPipeline::TakeRow(int r, std::vector<std::int32_t>& out) {
  return Take(r, [&](const std::int32_t* counts, int width) {
    out.assign(counts, counts + width);
    return true;
  });
}

void RowPipeline::ComputeLoop() {
  SetExtendedPrecisionMode();
  std::vector<std::int32_t> row;
  std::unique_lock lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [&] {
      return quit_ || (active_ && nextSeq_ < size_ && nextSeq_ < taken_ + depth_);
    });
    if (quit_) return;
    const int seq = nextSeq_++;
    const int r = RowAt(seq);
    const int width = size_;
    const std::uint64_t generation = generation_.load();
    const TDrawParam p = param_;
    const Extended pitch = pitch_;
    lock.unlock();

    // A cancelled or restarted picture is noticed between spans of pixels,
    // so that shutdown and a new start do not wait for a row nobody will take.
    row.resize(static_cast<std::size_t>(width));
    bool abandoned = false;
    for (int x0 = 0; x0 < width; x0 += kSpan) {
      if (generation_.load(std::memory_order_relaxed) != generation) {
        abandoned = true;
        break;
      }
      EscapeRow(r, x0, std::min(kSpan, width - x0), pitch, p, row.data() + x0);
    }

    lock.lock();
    if (abandoned || generation_ != generation) continue;
    const std::size_t slot = static_cast<std::size_t>(seq % depth_);
    std::copy_n(row.data(), width, &staging_[slot * static_cast<std::size_t>(width)]);
    slotSeq_[slot] = seq;
    rowReady_.notify_all();
  }
}

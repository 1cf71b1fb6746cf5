// Computes the rows of one picture on a pool of threads and hands them to one
// consumer strictly in row order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/rule/drawparam.h"
#include "engine/rule/escape.h"

// The order in which a picture's rows are computed and handed over.
enum class RowOrder {
  kUpward,    // row 0 (the bottom) first, as the window draws
  kDownward,  // the top row first, as a file stored top-down wants them
};

class RowPipeline {
 public:
  using Row = std::int32_t[kPictureSize];

  // Starts `threads` compute threads (at least 1; the caller's choice, by
  // default the processors that the process may use). They sleep until a
  // picture is started.
  explicit RowPipeline(unsigned threads);
  // Abandons any picture and joins the threads.
  ~RowPipeline();
  RowPipeline(const RowPipeline&) = delete;
  RowPipeline& operator=(const RowPipeline&) = delete;

  unsigned threadCount() const { return static_cast<unsigned>(threads_.size()); }

  // Begins a new picture of the window's size (400 x 400, rows upward)
  // computed with copies of `p` and `pitch`; whatever an earlier picture had
  // computed and not handed over is thrown away.
  void Start(const TDrawParam& p, Extended pitch);

  // The same for a picture `size` pixels wide and high (1..524288), its rows
  // computed and handed over in `order`. Rows are computed at most a few per
  // thread ahead of the consumer once the picture is larger than the
  // window's, so memory stays a few rows per thread whatever the size.
  void Start(const TDrawParam& p, Extended pitch, int size, RowOrder order);

  // Waits until row `r` of the current picture is complete and copies its
  // 400 counts (column 0 first) into `out`. Only for a picture 400 wide.
  // Rows must be taken in order 0, 1, ..., 399. Returns false, without
  // waiting further, when the picture was cancelled (Cancel) or none is
  // started.
  bool TakeRow(int r, Row& out);

  // The same for a picture of any size: `out` becomes the `size` counts of
  // row `r`. Rows must be taken in the picture's order (0, 1, ... upward;
  // size - 1, size - 2, ... downward); a row out of that order gives false.
  bool TakeRow(int r, std::vector<std::int32_t>& out);

  // Abandons the current picture: rows computed ahead are thrown away, the
  // threads go back to sleep, and a waiting or later TakeRow returns false.
  // May be called from any thread.
  void Cancel();

 private:
  void ComputeLoop();
  // Waits for row `r` as TakeRow does and hands its counts and width to
  // `copyOut` under the lock; false when copyOut refuses them.
  template <typename CopyOut>
  bool Take(int r, CopyOut copyOut);
  // The row computed `seq`-th in the current order.
  int RowAt(int seq) const { return order_ == RowOrder::kUpward ? seq : size_ - 1 - seq; }

  std::mutex mutex_;
  std::condition_variable workReady_;  // compute threads wait here
  std::condition_variable rowReady_;   // the consumer waits here
  bool quit_ = false;
  bool active_ = false;        // a picture is being computed
  // Bumped by every Start and Cancel, under the mutex; read without it by
  // the compute threads to abandon a row early.
  std::atomic<std::uint64_t> generation_{0};
  int size_ = kPictureSize;
  RowOrder order_ = RowOrder::kUpward;
  int nextSeq_ = kPictureSize;  // next row (in order) to hand to a compute thread
  int taken_ = 0;               // rows the consumer has taken
  int depth_ = kPictureSize;    // rows that may be computed ahead of the consumer
  TDrawParam param_{};
  Extended pitch_ = 0;
  std::vector<std::int32_t> staging_;  // depth_ slots of size_ counts; row seq in slot seq % depth_
  std::vector<int> slotSeq_;           // the row (in order) each slot holds, -1 none
  std::vector<std::thread> threads_;
};

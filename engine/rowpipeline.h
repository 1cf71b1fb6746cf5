// Computes the rows of one picture on a pool of threads and hands them to one
// consumer strictly in row order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/drawparam.h"
#include "engine/escape.h"

class RowPipeline {
 public:
  using Row = std::int32_t[kPictureSize];

  // Starts `threads` compute threads (0: one per hardware thread). They sleep
  // until a picture is started.
  explicit RowPipeline(unsigned threads = 0);
  // Abandons any picture and joins the threads.
  ~RowPipeline();
  RowPipeline(const RowPipeline&) = delete;
  RowPipeline& operator=(const RowPipeline&) = delete;

  unsigned threadCount() const { return static_cast<unsigned>(threads_.size()); }

  // Begins a new picture computed with copies of `p` and `pitch`; whatever
  // an earlier picture had computed and not handed over is thrown away.
  void Start(const TDrawParam& p, Extended pitch);

  // Waits until row `r` of the current picture is complete and copies its
  // 400 counts (column 0 first) into `out`. Rows must be taken in order
  // 0, 1, ..., 399. Returns false, without waiting further, when the picture
  // was cancelled (Cancel) or none is started.
  bool TakeRow(int r, Row& out);

  // Abandons the current picture: rows computed ahead are thrown away, the
  // threads go back to sleep, and a waiting or later TakeRow returns false.
  // May be called from any thread.
  void Cancel();

 private:
  void ComputeLoop();

  std::mutex mutex_;
  std::condition_variable workReady_;  // compute threads wait here
  std::condition_variable rowReady_;   // the consumer waits here
  bool quit_ = false;
  bool active_ = false;        // a picture is being computed
  // Bumped by every Start and Cancel, under the mutex; read without it by
  // the compute threads to abandon a row early.
  std::atomic<std::uint64_t> generation_{0};
  int nextRow_ = kPictureSize;    // next row to hand to a compute thread
  TDrawParam param_{};
  Extended pitch_ = 0;
  std::vector<std::int32_t> staging_;  // [r * 400 + x]
  std::vector<char> ready_;            // per row
  std::vector<std::thread> threads_;
};

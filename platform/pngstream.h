// An 8-bit RGB PNG written row by row, its image data compressed on several
// threads: the rows are cut into blocks that are deflated independently
// (each with the 32 KiB before it as its dictionary, ended by a sync flush
// on a byte boundary, the last one finishing the stream) and joined in order
// into one zlib stream, its Adler-32 combined from the blocks'. Also the
// check that a file is a complete PNG of a given size. No Qt.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The eight bytes that begin every PNG file.
inline constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// True when `path` is a regular file holding a complete PNG of width x
// height pixels: the signature, an IHDR chunk of that size first, every
// chunk's CRC right and IEND last, with nothing after it. The file is read
// a block at a time, never held whole; a file that cannot be read, or is
// not a regular file, is not one.
bool IsCompletePngFile(const std::string& path, std::uint32_t width, std::uint32_t height);

class ParallelPngEncoder {
 public:
  // Takes the file's bytes in order; false when they cannot be written.
  using Sink = std::function<bool(const std::uint8_t* data, std::size_t n)>;

  // A width x height picture (both at least 1) for `sink`, compressed at
  // zlib's `level` (0..9) by `workers` threads of its own (0: in the calling
  // thread; threads that cannot be started leave their share to the calling
  // thread). Rows are not filtered; the file has a 96 dots per inch
  // physical size, like the serial PNG writer's.
  ParallelPngEncoder(Sink sink, int width, int height, int level, unsigned workers);
  // Ends the workers; an unfinished file is left unfinished.
  ~ParallelPngEncoder();
  ParallelPngEncoder(const ParallelPngEncoder&) = delete;
  ParallelPngEncoder& operator=(const ParallelPngEncoder&) = delete;

  // Writes the signature and the header chunks; false when the sink fails.
  bool Begin();
  // Row `r` (width pixels of red, green, blue bytes); rows must come
  // top-down, r = height - 1 first. False on a row out of order or a failed
  // write (then every later call fails too).
  bool WriteRow(int r, const std::uint8_t* rgb);
  // Compresses and writes what is left and the end of the file once every
  // row is in; false on a failure.
  bool Finish();

  unsigned workerCount() const { return static_cast<unsigned>(threads_.size()); }

 private:
  struct Block {
    std::vector<std::uint8_t> raw;   // filter bytes and pixels of whole rows
    std::vector<std::uint8_t> dict;  // the raw bytes just before it, up to 32 KiB
    bool last = false;
    bool done = false;
    bool ok = true;
    std::vector<std::uint8_t> out;   // the deflated block
    std::uint32_t adler = 1;         // Adler-32 of raw alone
    std::size_t rawSize = 0;         // bytes of raw (kept once raw is freed)
  };
  static void Compress(Block& b, int level);
  void WorkerLoop();
  // Hands the current block on (to a worker, or compresses it here).
  bool SubmitBlock(bool last);
  // Writes finished blocks in order; with `all`, waits for every block.
  bool Drain(bool all);
  bool WriteChunk(const char type[4], const std::uint8_t* data, std::size_t n);
  bool Put(const std::uint8_t* data, std::size_t n);

  Sink sink_;
  const int width_, height_, level_;
  const std::size_t rowBytes_;    // 1 + 3 * width
  const std::size_t blockBytes_;  // raw bytes of one block (whole rows)
  int next_;                      // the row that comes next, top-down
  bool failed_ = false;
  bool headerWritten_ = false;    // the zlib header went out with the first block
  std::uint32_t adler_ = 1;
  std::unique_ptr<Block> current_;

  std::mutex mutex_;
  std::condition_variable workReady_, blockDone_;
  std::deque<std::shared_ptr<Block>> inFlight_;  // in file order
  std::deque<std::shared_ptr<Block>> todo_;      // not yet taken by a worker
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

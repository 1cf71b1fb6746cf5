#include "platform/pngstream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace {

constexpr std::uint32_t kPixelsPerMeter = 3780;  // 96 dots per inch
constexpr std::size_t kWindow = 32768;           // deflate's window: the dictionary
// Raw bytes of one block: large enough that the restart of each block costs
// little compression, small enough that a picture has many.
constexpr std::size_t kBlockTarget = std::size_t{256} << 10;

void PutBe(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

ParallelPngEncoder::ParallelPngEncoder(Sink sink, int width, int height, int level, unsigned workers)
    : sink_(std::move(sink)),
      width_(width),
      height_(height),
      level_(std::clamp(level, 0, 9)),
      rowBytes_(1 + 3 * static_cast<std::size_t>(width)),
      blockBytes_(std::max<std::size_t>(1, kBlockTarget / rowBytes_) * rowBytes_),
      next_(height - 1) {
  for (unsigned i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
      break;  // the calling thread compresses what the missing ones would have
    }
  }
}

ParallelPngEncoder::~ParallelPngEncoder() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  workReady_.notify_all();
  for (auto& t : threads_) t.join();
}

bool ParallelPngEncoder::Put(const std::uint8_t* data, std::size_t n) {
  if (failed_) return false;
  if (n > 0 && !sink_(data, n)) failed_ = true;
  return !failed_;
}

bool ParallelPngEncoder::WriteChunk(const char type[4], const std::uint8_t* data, std::size_t n) {
  std::uint8_t head[8];
  PutBe(head, static_cast<std::uint32_t>(n));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0L, head + 4, 4);
  // crc32 takes at most 4 GiB at once; a block's data is far less.
  if (n > 0) crc = crc32(crc, data, static_cast<uInt>(n));
  std::uint8_t tail[4];
  PutBe(tail, static_cast<std::uint32_t>(crc));
  return Put(head, 8) && Put(data, n) && Put(tail, 4);
}

bool ParallelPngEncoder::Begin() {
  if (!Put(kPngSignature, sizeof kPngSignature)) return false;
  std::uint8_t ihdr[13] = {};
  PutBe(ihdr, static_cast<std::uint32_t>(width_));
  PutBe(ihdr + 4, static_cast<std::uint32_t>(height_));
  ihdr[8] = 8;   // bits per sample
  ihdr[9] = 2;   // RGB
  // compression, filter method and interlace: 0
  if (!WriteChunk("IHDR", ihdr, sizeof ihdr)) return false;
  std::uint8_t phys[9] = {};
  PutBe(phys, kPixelsPerMeter);
  PutBe(phys + 4, kPixelsPerMeter);
  phys[8] = 1;  // per metre
  return WriteChunk("pHYs", phys, sizeof phys);
}

void ParallelPngEncoder::Compress(Block& b, int level) {
  b.rawSize = b.raw.size();
  b.adler = static_cast<std::uint32_t>(adler32(1L, b.raw.data(), static_cast<uInt>(b.raw.size())));
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    b.ok = false;
    return;
  }
  if (!b.dict.empty() && deflateSetDictionary(&z, b.dict.data(), static_cast<uInt>(b.dict.size())) != Z_OK) {
    b.ok = false;
  }
  // Room for the worst case, and the flush's marker or the stream's end.
  b.out.resize(deflateBound(&z, static_cast<uLong>(b.raw.size())) + 16);
  z.next_in = b.raw.data();
  z.avail_in = static_cast<uInt>(b.raw.size());
  z.next_out = b.out.data();
  z.avail_out = static_cast<uInt>(b.out.size());
  const int flush = b.last ? Z_FINISH : Z_SYNC_FLUSH;
  const int e = b.ok ? deflate(&z, flush) : Z_STREAM_ERROR;
  if (b.last ? e != Z_STREAM_END : (e != Z_OK || z.avail_in != 0 || z.avail_out == 0)) b.ok = false;
  b.out.resize(b.out.size() - z.avail_out);
  deflateEnd(&z);
  std::vector<std::uint8_t>().swap(b.raw);
  std::vector<std::uint8_t>().swap(b.dict);
}

void ParallelPngEncoder::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [&] { return quit_ || !todo_.empty(); });
    if (quit_) return;
    const std::shared_ptr<Block> b = todo_.front();
    todo_.pop_front();
    lock.unlock();
    Compress(*b, level_);
    lock.lock();
    b->done = true;
    blockDone_.notify_all();
  }
}

bool ParallelPngEncoder::SubmitBlock(bool last) {
  std::shared_ptr<Block> b(current_.release());
  if (!b) b = std::make_shared<Block>();
  b->last = last;
  // The next block's dictionary: the end of this one's raw bytes.
  auto next = std::make_unique<Block>();
  if (!last) {
    const std::size_t n = std::min(kWindow, b->raw.size());
    next->dict.assign(b->raw.end() - static_cast<std::ptrdiff_t>(n), b->raw.end());
    next->raw.reserve(blockBytes_);
  }
  current_ = std::move(next);
  if (threads_.empty()) {
    Compress(*b, level_);
    b->done = true;
    std::lock_guard lock(mutex_);
    inFlight_.push_back(b);
  } else {
    {
      std::lock_guard lock(mutex_);
      inFlight_.push_back(b);
      todo_.push_back(b);
    }
    workReady_.notify_one();
  }
  // At most two blocks a worker in flight: memory stays a few blocks.
  const std::size_t limit = 2 * threads_.size();
  for (;;) {
    if (!Drain(false)) return false;
    std::unique_lock lock(mutex_);
    if (inFlight_.size() <= limit) return true;
    blockDone_.wait(lock, [&] { return inFlight_.front()->done; });
  }
}

bool ParallelPngEncoder::Drain(bool all) {
  for (;;) {
    std::shared_ptr<Block> b;
    {
      std::unique_lock lock(mutex_);
      if (inFlight_.empty()) return !failed_;
      if (!inFlight_.front()->done) {
        if (!all) return !failed_;
        blockDone_.wait(lock, [&] { return inFlight_.front()->done; });
      }
      b = inFlight_.front();
      inFlight_.pop_front();
    }
    if (!b->ok) failed_ = true;
    if (failed_) return false;
    std::vector<std::uint8_t>& data = b->out;
    if (!headerWritten_) {
      // CMF: deflate with a 32 KiB window; FLG: the level's class, and the
      // check bits that make the pair a multiple of 31.
      const std::uint8_t cmf = 0x78;
      const int flevel = level_ <= 1 ? 0 : level_ <= 5 ? 1 : level_ == 6 ? 2 : 3;
      std::uint8_t flg = static_cast<std::uint8_t>(flevel << 6);
      flg = static_cast<std::uint8_t>(flg + (31 - (cmf * 256 + flg) % 31) % 31);
      data.insert(data.begin(), {cmf, flg});
      headerWritten_ = true;
    }
    adler_ = static_cast<std::uint32_t>(adler32_combine(adler_, b->adler, static_cast<z_off_t>(b->rawSize)));
    if (b->last) {
      std::uint8_t tail[4];
      PutBe(tail, adler_);
      data.insert(data.end(), tail, tail + 4);
    }
    if (!WriteChunk("IDAT", data.data(), data.size())) return false;
  }
}

bool ParallelPngEncoder::WriteRow(int r, const std::uint8_t* rgb) {
  if (failed_ || r != next_) return false;
  if (!current_) {
    current_ = std::make_unique<Block>();
    current_->raw.reserve(blockBytes_);
  }
  std::vector<std::uint8_t>& raw = current_->raw;
  raw.push_back(0);  // filter: none
  raw.insert(raw.end(), rgb, rgb + 3 * static_cast<std::size_t>(width_));
  --next_;
  if (raw.size() >= blockBytes_ && next_ >= 0) return SubmitBlock(false);
  return true;
}

bool ParallelPngEncoder::Finish() {
  if (failed_ || next_ != -1) return false;
  if (!SubmitBlock(true) || !Drain(true)) return false;
  return WriteChunk("IEND", nullptr, 0);
}

#include "platform/picturestream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/pngstream.h"

namespace {

constexpr std::uint32_t kBmpHeaderSize = 54;
constexpr std::uint32_t kPixelsPerMeter = 3780;  // 96 dots per inch

std::uint64_t BmpRowBytes(int width) {
  return (static_cast<std::uint64_t>(width) * 3 + 3) / 4 * 4;
}

void PutLe(std::uint8_t* at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

class BmpRowWriter final : public PictureRowWriter {
 public:
  BmpRowWriter(QIODevice* device, int width, int height)
      : device_(device), width_(width), height_(height), row_(BmpRowBytes(width), 0),
        written_(static_cast<std::size_t>(height), false) {}

  bool WriteHeader() {
    const std::uint64_t imageBytes = BmpRowBytes(width_) * static_cast<std::uint64_t>(height_);
    std::uint8_t h[kBmpHeaderSize] = {'B', 'M'};
    PutLe(h + 2, static_cast<std::uint32_t>(kBmpHeaderSize + imageBytes), 4);
    PutLe(h + 10, kBmpHeaderSize, 4);  // where the pixels start
    PutLe(h + 14, 40, 4);              // the size of the information header
    PutLe(h + 18, static_cast<std::uint32_t>(width_), 4);
    PutLe(h + 22, static_cast<std::uint32_t>(height_), 4);  // positive: bottom-up
    PutLe(h + 26, 1, 2);                                    // planes
    PutLe(h + 28, 24, 2);                                   // bits per pixel
    PutLe(h + 34, static_cast<std::uint32_t>(imageBytes), 4);
    PutLe(h + 38, kPixelsPerMeter, 4);
    PutLe(h + 42, kPixelsPerMeter, 4);
    return Put(reinterpret_cast<const char*>(h), kBmpHeaderSize);
  }

  bool WriteRow(int r, const std::uint8_t* rgb) override {
    if (r < 0 || r >= height_ || written_[static_cast<std::size_t>(r)]) return false;
    for (int x = 0; x < width_; ++x) {
      row_[3 * x] = rgb[3 * x + 2];
      row_[3 * x + 1] = rgb[3 * x + 1];
      row_[3 * x + 2] = rgb[3 * x];
    }
    if (r != nextInFile_) {
      const auto at = static_cast<qint64>(kBmpHeaderSize + BmpRowBytes(width_) * static_cast<std::uint64_t>(r));
      if (!device_->seek(at)) return false;
    }
    if (!Put(reinterpret_cast<const char*>(row_.data()), static_cast<qint64>(row_.size()))) return false;
    written_[static_cast<std::size_t>(r)] = true;
    ++rowsWritten_;
    nextInFile_ = r + 1;
    return true;
  }

  bool Finish() override {
    if (rowsWritten_ != height_) return false;
    // A file written out of order ends at its last row, not wherever the
    // device last stood.
    return nextInFile_ == height_ ||
           device_->seek(static_cast<qint64>(kBmpHeaderSize + BmpRowBytes(width_) *
                                                                  static_cast<std::uint64_t>(height_)));
  }

 private:
  bool Put(const char* data, qint64 n) { return device_->write(data, n) == n; }

  QIODevice* device_;
  int width_, height_;
  std::vector<std::uint8_t> row_;  // blue, green, red, then the padding (zeros)
  std::vector<bool> written_;
  int rowsWritten_ = 0;
  int nextInFile_ = 0;  // the row at the device's position
};

}  // namespace

std::uint64_t BmpFileSize(int width, int height) {
  return kBmpHeaderSize + BmpRowBytes(width) * static_cast<std::uint64_t>(height);
}

std::unique_ptr<PictureRowWriter> NewBmpRowWriter(QIODevice* device, int width, int height) {
  if (width < 1 || height < 1 || BmpFileSize(width, height) > kBmpMaxFileSize) return nullptr;
  auto writer = std::make_unique<BmpRowWriter>(device, width, height);
  if (!writer->WriteHeader()) return nullptr;
  return writer;
}

namespace {

class ParallelPngRowWriter final : public PictureRowWriter {
 public:
  ParallelPngRowWriter(QIODevice* device, int width, int height, int level, unsigned workers)
      : encoder_(
            [device](const std::uint8_t* data, std::size_t n) {
              return device->write(reinterpret_cast<const char*>(data), static_cast<qint64>(n)) ==
                     static_cast<qint64>(n);
            },
            width, height, level, workers) {}
  bool Begin() { return encoder_.Begin(); }
  bool WriteRow(int r, const std::uint8_t* rgb) override { return encoder_.WriteRow(r, rgb); }
  bool Finish() override { return encoder_.Finish(); }

 private:
  ParallelPngEncoder encoder_;
};

}  // namespace

std::unique_ptr<PictureRowWriter> NewParallelPngRowWriter(QIODevice* device, int width, int height,
                                                          int level, unsigned workers) {
  if (width < 1 || height < 1) return nullptr;
  auto writer = std::make_unique<ParallelPngRowWriter>(device, width, height, level, workers);
  if (!writer->Begin()) return nullptr;
  return writer;
}

namespace {

// A file descriptor as a device, with a buffer of its own so that the small
// writes of a PNG become large ones; every write goes through `calls`, and a
// failure keeps the system's error number.
class DescriptorDevice final : public QIODevice {
 public:
  DescriptorDevice(SaveCalls& calls, int fd, bool seekable, int& error)
      : calls_(calls), fd_(fd), seekable_(seekable), error_(error) {
    buffer_.reserve(kBufferSize);
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  ~DescriptorDevice() override { QIODevice::close(); }

  bool isSequential() const override { return !seekable_; }
  bool seek(qint64 pos) override {
    if (!seekable_ || !Flush()) return false;
    if (::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0) {
      error_ = errno;
      return false;
    }
    return QIODevice::seek(pos);
  }
  // Writes out the buffer; false on a failure.
  bool Flush() {
    const FileStatus written = WriteAll(calls_, fd_, buffer_.data(), buffer_.size());
    if (!written.ok()) {
      // A write that takes nothing and names no error: the device is full.
      error_ = written.error != 0 ? written.error : ENOSPC;
      failed_ = true;
      return false;
    }
    buffer_.clear();
    return !failed_;
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 len) override {
    if (failed_) return -1;
    if (buffer_.size() + static_cast<std::size_t>(len) > kBufferSize && !Flush()) return -1;
    if (static_cast<std::size_t>(len) >= kBufferSize) {
      buffer_.assign(data, data + len);
      return Flush() ? len : -1;
    }
    buffer_.insert(buffer_.end(), data, data + len);
    return len;
  }

 private:
  static constexpr std::size_t kBufferSize = 1 << 20;
  SaveCalls& calls_;
  int fd_;
  bool seekable_;
  int& error_;
  bool failed_ = false;
  std::vector<char> buffer_;
};

// Opens `path` for writing without truncating it (a device or a pipe), with
// no controlling terminal taken; `block`: clear O_NONBLOCK afterwards.
int OpenDirect(const std::string& path, bool nonBlocking) {
  int fd;
  do fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0));
  while (fd < 0 && errno == EINTR);
  if (fd >= 0 && nonBlocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return -1;
    }
  }
  return fd;
}

}  // namespace

OutputFile::OutputFile(SaveCalls& calls)
    : calls_(calls), file_(SavePolicy::kNeverInPlace, calls) {}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Examine(const std::string& path) {
  // What the system itself finds first: it follows every link, those of
  // /dev/stdout and /proc/self/fd included, which name pipes by no path.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return ExamineDirect(path, st);
  if (const FileStatus found = file_.Find(path); !found.ok()) {
    Fail(found.error);
    return false;
  }
  if (file_.facts().exists && !file_.facts().regular) {
    if (::stat(file_.target().c_str(), &st) != 0) {
      Fail(errno);
      return false;
    }
    return ExamineDirect(file_.target(), st);
  }
  // A new file, put in place by Commit; like any save, not over a file that
  // the user may not write.
  if (const FileStatus refused = file_.Refusal(); !refused.ok()) {
    Fail(refused.error);
    return false;
  }
  return true;
}

bool OutputFile::ExamineDirect(const std::string& path, const struct stat& st) {
  direct_ = true;
  target_ = path;
  if (S_ISDIR(st.st_mode)) {
    Fail(EISDIR);
    return false;
  }
  if (S_ISFIFO(st.st_mode)) {
    // Opened only when the run starts: the open waits for a reader.
    sequential_ = true;
    pipeWaiting_ = true;
    return true;
  }
  // A device: opened now, without waiting, so that a terminal is told
  // before anything is drawn.
  fd_ = OpenDirect(target_, true);
  if (fd_ < 0) {
    Fail(errno);
    return false;
  }
  terminal_ = ::isatty(fd_) == 1;
  sequential_ = ::lseek(fd_, 0, SEEK_CUR) < 0;
  return true;
}

bool OutputFile::ExamineDescriptor(int fd) {
  direct_ = true;
  ownFd_ = false;
  fd_ = fd;
  terminal_ = ::isatty(fd) == 1;
  // Written from wherever it stands, never sought: it may be shared with
  // other writers, or open for appending.
  sequential_ = true;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Fail(errno);
    return false;
  }
  return true;
}

bool OutputFile::TryOpenPipe() {
  // Without O_NONBLOCK the open would wait for a reader with no way out;
  // this way the caller is asked between tries.
  const int fd = OpenDirect(target_, true);
  if (fd >= 0) {
    fd_ = fd;
    pipeWaiting_ = false;
    return true;
  }
  if (errno != ENXIO) {
    Fail(errno);
    return false;
  }
  const timespec pause{0, 20'000'000};
  ::nanosleep(&pause, nullptr);
  return true;
}

QIODevice* OutputFile::OpenNow() {
  if (!direct_) {
    if (const FileStatus opened = file_.Open(); !opened.ok()) {
      Fail(opened.error);
      return nullptr;
    }
    fd_ = file_.fd();
  }
  if (fd_ < 0) {
    Fail(EBADF);
    return nullptr;
  }
  device_ = std::make_unique<DescriptorDevice>(calls_, fd_, !sequential_, error_);
  return device_.get();
}

bool OutputFile::Commit() {
  auto* device = static_cast<DescriptorDevice*>(device_.get());
  if (device == nullptr || fd_ < 0) {
    if (error_ == 0) Fail(EBADF);
    return false;
  }
  if (!device->Flush()) {
    Discard();
    return false;
  }
  if (direct_) return true;
  device_.reset();
  fd_ = -1;
  if (const FileStatus committed = file_.Commit(); !committed.ok()) {
    Fail(committed.error);
    return false;
  }
  return true;
}

void OutputFile::Discard() {
  device_.reset();
  if (direct_) {
    if (fd_ >= 0 && ownFd_) calls_.Close(fd_);
  } else {
    file_.Discard();
  }
  fd_ = -1;
}

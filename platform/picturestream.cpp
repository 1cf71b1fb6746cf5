#include "platform/picturestream.h"

#include <QSaveFile>
#include <png.h>

#include <csetjmp>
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

class PngRowWriter final : public PictureRowWriter {
 public:
  PngRowWriter(QIODevice* device, int width, int height)
      : device_(device), width_(width), height_(height), next_(height - 1) {}
  ~PngRowWriter() override {
    if (png_ != nullptr) png_destroy_write_struct(&png_, &info_);
  }
  PngRowWriter(const PngRowWriter&) = delete;
  PngRowWriter& operator=(const PngRowWriter&) = delete;

  bool WriteHeader(int level) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
    if (png_ == nullptr) return false;
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) return false;
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_write_fn(png_, this, OnWrite, OnFlush);
    png_set_compression_level(png_, level);
    // No row filter: choosing one per row costs more time than the whole
    // compression at a fast level, and the flat areas of these pictures
    // compress as well or better without.
    png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png_, info_, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png_, info_, kPixelsPerMeter, kPixelsPerMeter, PNG_RESOLUTION_METER);
    png_write_info(png_, info_);
    return true;
  }

  bool WriteRow(int r, const std::uint8_t* rgb) override {
    if (r != next_ || failed_) return false;
    if (setjmp(png_jmpbuf(png_))) return Failed();
    png_write_row(png_, rgb);
    --next_;
    return true;
  }

  bool Finish() override {
    if (next_ != -1 || failed_) return false;
    if (setjmp(png_jmpbuf(png_))) return Failed();
    png_write_end(png_, nullptr);
    return true;
  }

 private:
  bool Failed() {
    failed_ = true;
    return false;
  }
  static void OnWrite(png_structp png, png_bytep data, png_size_t n) {
    auto* self = static_cast<PngRowWriter*>(png_get_io_ptr(png));
    if (self->device_->write(reinterpret_cast<const char*>(data), static_cast<qint64>(n)) !=
        static_cast<qint64>(n)) {
      png_error(png, "write failed");
    }
  }
  static void OnFlush(png_structp) {}
  [[noreturn]] static void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
  }
  static void OnWarning(png_structp, png_const_charp) {}

  QIODevice* device_;
  int width_, height_;
  int next_;  // the row that comes next, top-down
  bool failed_ = false;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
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

std::unique_ptr<PictureRowWriter> NewPngRowWriter(QIODevice* device, int width, int height,
                                                  int level) {
  if (width < 1 || height < 1) return nullptr;
  auto writer = std::make_unique<PngRowWriter>(device, width, height);
  if (!writer->WriteHeader(level)) return nullptr;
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

class SaveFileSink final : public PictureSink {
 public:
  QIODevice* Open(const QString& path) override {
    file_ = std::make_unique<QSaveFile>(path);
    // No fallback to writing in place: only a finished file replaces the old one.
    file_->setDirectWriteFallback(false);
    if (!file_->open(QIODevice::WriteOnly)) {
      file_.reset();
      return nullptr;
    }
    return file_.get();
  }
  PictureSaveError Commit() override {
    if (!file_) return PictureSaveError::kCreate;
    return file_->commit() ? PictureSaveError::kNone : PictureSaveError::kWrite;
  }
  void Discard() override {
    if (file_) file_->cancelWriting();
    file_.reset();
  }

 private:
  std::unique_ptr<QSaveFile> file_;
};

}  // namespace

std::unique_ptr<PictureSink> StreamingPictureSink() { return std::make_unique<SaveFileSink>(); }

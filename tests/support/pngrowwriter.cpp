#include "tests/support/pngrowwriter.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>

namespace {

constexpr std::uint32_t kPixelsPerMeter = 3780;  // 96 dots per inch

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

std::unique_ptr<PictureRowWriter> NewPngRowWriter(QIODevice* device, int width, int height,
                                                  int level) {
  if (width < 1 || height < 1) return nullptr;
  auto writer = std::make_unique<PngRowWriter>(device, width, height);
  if (!writer->WriteHeader(level)) return nullptr;
  return writer;
}

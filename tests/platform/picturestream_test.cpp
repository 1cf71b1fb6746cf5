// Picture files written row by row: the BMP byte for byte as the window's
// picture save writes it, the PNG as libpng reads it back, and failures of
// the device reported.
#include "platform/picturestream.h"

#include <gtest/gtest.h>
#include <png.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <tuple>
#include <vector>

#include "platform/picturefile.h"
#include "tests/support/pngrowwriter.h"

namespace {

// A picture of width x height with a different colour at every pixel:
// [r][x][component], r = 0 the bottom row.
std::vector<std::uint8_t> Pattern(int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int r = 0; r < height; ++r) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(r) * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(x * 7 + r);
      p[1] = static_cast<std::uint8_t>(r * 13 + 1);
      p[2] = static_cast<std::uint8_t>(x ^ r);
    }
  }
  return rgb;
}

const std::uint8_t* RowOf(const std::vector<std::uint8_t>& rgb, int width, int r) {
  return &rgb[static_cast<std::size_t>(r) * width * 3];
}

// The bytes of the window's save (Qt's BMP writer) of the same picture.
QByteArray SavedByTheWindow(const std::vector<std::uint8_t>& rgb, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = RowOf(rgb, width, height - 1 - y);
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]));
  }
  QTemporaryDir dir;
  const QString path = dir.filePath("p.bmp");
  EXPECT_EQ(SavePictureBmp(image, path), PictureSaveError::kNone);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

struct BmpCase {
  int width, height;
  bool downward;
};

class BmpRows : public ::testing::TestWithParam<BmpCase> {};

// Every row padding (widths 1, 17, 18, 19 give 1, 3, 2, 3 bytes), both orders.
TEST_P(BmpRows, BytesAreTheWindowsSave) {
  const BmpCase c = GetParam();
  const std::vector<std::uint8_t> rgb = Pattern(c.width, c.height);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  auto writer = NewBmpRowWriter(&buffer, c.width, c.height);
  ASSERT_NE(writer, nullptr);
  for (int i = 0; i < c.height; ++i) {
    const int r = c.downward ? c.height - 1 - i : i;
    ASSERT_TRUE(writer->WriteRow(r, RowOf(rgb, c.width, r))) << r;
  }
  ASSERT_TRUE(writer->Finish());
  EXPECT_EQ(buffer.data().size(), static_cast<qsizetype>(BmpFileSize(c.width, c.height)));
  EXPECT_EQ(buffer.data(), SavedByTheWindow(rgb, c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(Sizes, BmpRows,
                         ::testing::Values(BmpCase{1, 1, false}, BmpCase{17, 17, false},
                                           BmpCase{18, 18, true}, BmpCase{19, 5, true},
                                           BmpCase{400, 400, false}, BmpCase{400, 400, true}));

TEST(BmpRows, EachRowOnceAndAllBeforeFinish) {
  const std::vector<std::uint8_t> rgb = Pattern(20, 3);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  auto writer = NewBmpRowWriter(&buffer, 20, 3);
  ASSERT_NE(writer, nullptr);
  EXPECT_TRUE(writer->WriteRow(1, RowOf(rgb, 20, 1)));
  EXPECT_FALSE(writer->WriteRow(1, RowOf(rgb, 20, 1)));
  EXPECT_FALSE(writer->WriteRow(3, RowOf(rgb, 20, 0)));
  EXPECT_FALSE(writer->Finish());
}

// The size field has 32 bits: 37837 x 37837 takes 4,294,953,598 bytes,
// 37838 x 37838 takes 4,295,218,462. A picture too large for it is refused
// before anything is written.
TEST(BmpRows, FileSizeLimit) {
  EXPECT_EQ(BmpFileSize(400, 400), 54u + 400u * 1200u);
  EXPECT_EQ(BmpFileSize(17, 2), 54u + 2u * 52u);
  EXPECT_EQ(BmpFileSize(37837, 37837), 4294953598u);
  EXPECT_EQ(BmpFileSize(37838, 37838), 4295218462u);
  EXPECT_LE(BmpFileSize(37837, 37837), kBmpMaxFileSize);
  EXPECT_GT(BmpFileSize(37838, 37838), kBmpMaxFileSize);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  EXPECT_EQ(NewBmpRowWriter(&buffer, 37838, 37838), nullptr);
  EXPECT_EQ(buffer.data().size(), 0);
}

// The PNG read back with libpng: 8-bit RGB, every pixel as given.
std::vector<std::uint8_t> DecodePng(const QByteArray& bytes, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.constData(), static_cast<size_t>(bytes.size()))) {
    ADD_FAILURE() << image.message;
    return {};
  }
  EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGB)) << "not 8-bit RGB";
  image.format = PNG_FORMAT_RGB;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  std::vector<std::uint8_t> top(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, top.data(), 0, nullptr)) << image.message;
  // Turned to rows from the bottom, as the pattern is.
  std::vector<std::uint8_t> rgb(top.size());
  const std::size_t line = static_cast<std::size_t>(width) * 3;
  for (int y = 0; y < height; ++y) std::copy_n(&top[y * line], line, &rgb[(height - 1 - y) * line]);
  return rgb;
}

TEST(PngRows, ReadBackEqualsTheRowsGiven) {
  for (const auto& [w, h] : {std::pair{1, 1}, {19, 5}, {400, 400}}) {
    const std::vector<std::uint8_t> rgb = Pattern(w, h);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    auto writer = NewPngRowWriter(&buffer, w, h, 1);
    ASSERT_NE(writer, nullptr);
    if (h > 1) {
      EXPECT_FALSE(writer->WriteRow(0, RowOf(rgb, w, 0))) << "PNG rows go top-down";
    }
    for (int r = h - 1; r >= 0; --r) ASSERT_TRUE(writer->WriteRow(r, RowOf(rgb, w, r)));
    EXPECT_FALSE(writer->WriteRow(0, RowOf(rgb, w, 0)));
    ASSERT_TRUE(writer->Finish());
    int width = 0, height = 0;
    EXPECT_EQ(DecodePng(buffer.data(), width, height), rgb) << w << " x " << h;
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
  }
}

TEST(PngRows, FinishWantsEveryRow) {
  const std::vector<std::uint8_t> rgb = Pattern(8, 2);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  auto writer = NewPngRowWriter(&buffer, 8, 2, 1);
  ASSERT_NE(writer, nullptr);
  ASSERT_TRUE(writer->WriteRow(1, RowOf(rgb, 8, 1)));
  EXPECT_FALSE(writer->Finish());
}

// The PNG deflated in blocks on several threads holds the pixels of the
// serial writer's PNG, as Qt and libpng read them, at sizes of one block and
// of several.
TEST(PngRows, TheParallelWriterGivesTheSerialWritersPixels) {
  for (const auto& [w, h, workers] : {std::tuple{1, 1, 0u}, {19, 5, 2u}, {400, 400, 3u}, {1200, 700, 4u}}) {
    const std::vector<std::uint8_t> rgb = Pattern(w, h);
    QBuffer serial, parallel;
    serial.open(QIODevice::WriteOnly);
    parallel.open(QIODevice::WriteOnly);
    auto one = NewPngRowWriter(&serial, w, h, 1);
    auto many = NewParallelPngRowWriter(&parallel, w, h, 1, workers);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(many, nullptr);
    for (int r = h - 1; r >= 0; --r) {
      ASSERT_TRUE(one->WriteRow(r, RowOf(rgb, w, r)));
      ASSERT_TRUE(many->WriteRow(r, RowOf(rgb, w, r)));
    }
    EXPECT_FALSE(many->WriteRow(0, RowOf(rgb, w, 0)));
    ASSERT_TRUE(one->Finish());
    ASSERT_TRUE(many->Finish());
    QImage a, b;
    ASSERT_TRUE(a.loadFromData(serial.data(), "PNG"));
    ASSERT_TRUE(b.loadFromData(parallel.data(), "PNG")) << w << " x " << h;
    EXPECT_EQ(b.size(), QSize(w, h));
    EXPECT_TRUE(a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32)) << w << " x " << h;
    EXPECT_EQ(b.dotsPerMeterX(), a.dotsPerMeterX());
    int width = 0, height = 0;
    EXPECT_EQ(DecodePng(parallel.data(), width, height), rgb) << w << " x " << h;
  }
}

// A device that takes `limit` bytes and then fails every write.
class FullDevice final : public QIODevice {
 public:
  explicit FullDevice(qint64 limit) : limit_(limit) { open(QIODevice::WriteOnly); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char*, qint64 n) override {
    if (taken_ + n > limit_) return -1;
    taken_ += n;
    return n;
  }

 private:
  qint64 limit_, taken_ = 0;
};

// Fills a file of w x h (rows in each writer's order) on `device`; whether
// every step succeeded.
bool WriteAll(PictureRowWriter& writer, int w, int h, bool downward) {
  const std::vector<std::uint8_t> rgb = Pattern(w, h);
  for (int i = 0; i < h; ++i) {
    const int r = downward ? h - 1 - i : i;
    if (!writer.WriteRow(r, RowOf(rgb, w, r))) return false;
  }
  return writer.Finish();
}

TEST(PictureRowWriters, AFailingDeviceIsReported) {
  {
    FullDevice header(53);
    EXPECT_EQ(NewBmpRowWriter(&header, 16, 16), nullptr);
    FullDevice rows(54 + 48 * 10);
    auto writer = NewBmpRowWriter(&rows, 16, 16);
    ASSERT_NE(writer, nullptr);
    EXPECT_FALSE(WriteAll(*writer, 16, 16, false));
  }
  {
    FullDevice header(20);
    EXPECT_EQ(NewPngRowWriter(&header, 64, 64, 1), nullptr);
    FullDevice rows(200);
    auto writer = NewPngRowWriter(&rows, 64, 64, 1);
    ASSERT_NE(writer, nullptr);
    EXPECT_FALSE(WriteAll(*writer, 64, 64, true));
  }
  {
    FullDevice header(20);
    EXPECT_EQ(NewParallelPngRowWriter(&header, 64, 64, 1, 2), nullptr);
    QBuffer whole;
    whole.open(QIODevice::WriteOnly);
    auto complete = NewParallelPngRowWriter(&whole, 700, 500, 1, 2);
    ASSERT_NE(complete, nullptr);
    ASSERT_TRUE(WriteAll(*complete, 700, 500, true));
    const qint64 size = whole.data().size();
    // In the first block, in a later one, and at the very end.
    for (const qint64 limit : {qint64{200}, size / 2, size - 1}) {
      FullDevice rows(limit);
      auto writer = NewParallelPngRowWriter(&rows, 700, 500, 1, 2);
      ASSERT_NE(writer, nullptr);
      EXPECT_FALSE(WriteAll(*writer, 700, 500, true)) << limit;
    }
  }
}

}  // namespace

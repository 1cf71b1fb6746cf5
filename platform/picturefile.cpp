#include "platform/picturefile.h"

#include <QImageWriter>
#include <QSaveFile>

#include "engine/color.h"
#include "engine/escape.h"

QImage PictureFromCountGrid(const TDrawParam& p) {
  QImage image(kPictureSize, kPictureSize, QImage::Format_RGB32);
  for (int y = 0; y < kPictureSize; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kPictureSize; ++x) {
      const std::int32_t n = CountAt(x, kPictureSize - 1 - y);
      line[x] = n == kNotComputed ? qRgb(0, 0, 0) : PackedToRgb(CountColor(n, p));
    }
  }
  return image;
}

namespace {

class SaveFileSink final : public PictureSink {
 public:
  QIODevice* Open(const QString& path) override {
    file_ = std::make_unique<QSaveFile>(path);
    if (!file_->open(QIODevice::WriteOnly)) return nullptr;
    return file_.get();
  }
  bool Commit() override { return file_->commit(); }
  void Discard() override {
    if (file_) file_->cancelWriting();
    file_.reset();
  }

 private:
  std::unique_ptr<QSaveFile> file_;
};

}  // namespace

std::unique_ptr<PictureSink> SystemPictureSink() { return std::make_unique<SaveFileSink>(); }

PictureSaveError SavePictureBmp(const QImage& picture, const QString& path, PictureSink& sink) {
  QIODevice* device = sink.Open(path);
  if (device == nullptr) {
    sink.Discard();
    return PictureSaveError::kCreate;
  }
  // A fixed resolution (96 dots per inch), so that the file's bytes do not
  // depend on the screen, or on whether there is one.
  QImage image = picture.convertToFormat(QImage::Format_RGB32);
  image.setDotsPerMeterX(3780);
  image.setDotsPerMeterY(3780);
  QImageWriter writer(device, "bmp");
  if (!writer.write(image)) {
    sink.Discard();
    return PictureSaveError::kWrite;
  }
  if (!sink.Commit()) {
    sink.Discard();
    return PictureSaveError::kWrite;
  }
  return PictureSaveError::kNone;
}

PictureSaveError SavePictureBmp(const QImage& picture, const QString& path) {
  const std::unique_ptr<PictureSink> sink = SystemPictureSink();
  return SavePictureBmp(picture, path, *sink);
}

#include "platform/picturefile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageWriter>
#include <string>

namespace {

// The picture is made in memory and saved whole, as the settings file is.
class CarefulFileSink final : public PictureSink {
 public:
  explicit CarefulFileSink(SaveCalls& calls) : calls_(calls) {}
  QIODevice* Open(const QString& path) override {
    path_ = QFile::encodeName(path).toStdString();
    bytes_.clear();
    buffer_.setBuffer(&bytes_);
    if (!buffer_.open(QIODevice::WriteOnly)) return nullptr;
    return &buffer_;
  }
  PictureSaveError Commit() override {
    buffer_.close();
    const FileStatus status =
        SaveWholeFile(path_, bytes_.constData(), static_cast<std::size_t>(bytes_.size()),
                      SavePolicy::kInPlaceWhereNeeded, calls_);
    if (status.ok()) return PictureSaveError::kNone;
    return status.step == FileStep::kCreate ? PictureSaveError::kCreate : PictureSaveError::kWrite;
  }
  void Discard() override {
    buffer_.close();
    bytes_.clear();
  }

 private:
  SaveCalls& calls_;
  std::string path_;
  QByteArray bytes_;
  QBuffer buffer_;
};

}  // namespace

std::unique_ptr<PictureSink> SystemPictureSink(SaveCalls& calls) {
  return std::make_unique<CarefulFileSink>(calls);
}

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
  const PictureSaveError committed = sink.Commit();
  // Discard also follows a failed Commit or a failed Open, so a sink must accept it when its
  // device is already closed or was never opened.
  if (committed != PictureSaveError::kNone) sink.Discard();
  return committed;
}

PictureSaveError SavePictureBmp(const QImage& picture, const QString& path) {
  const std::unique_ptr<PictureSink> sink = SystemPictureSink();
  return SavePictureBmp(picture, path, *sink);
}

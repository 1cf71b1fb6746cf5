// Pictures as images, and their bitmap files.
#pragma once

#include <QImage>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <memory>

#include "engine/rule/drawparam.h"
#include "platform/atomicfile.h"

// The screen colour of a packed colour (red in bits 0-7, green 8-15, blue 16-23).
inline QRgb PackedToRgb(std::uint32_t c) {
  return qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
              static_cast<int>((c >> 16) & 0xFF));
}

enum class PictureSaveError { kNone, kCreate, kWrite };

// Where a picture file is written; tests replace it to inject failures.
class PictureSink {
 public:
  virtual ~PictureSink() = default;
  // The device that takes the bytes of the file to be named `path`, which
  // is not touched before Commit; nullptr on failure.
  virtual QIODevice* Open(const QString& path) = 0;
  // Makes the bytes written the content of the file `path`: kCreate when
  // the file cannot be created or opened, kWrite when it cannot be written
  // or put in place.
  virtual PictureSaveError Commit() = 0;
  // Throws away what was written; `path` stays as it was.
  virtual void Discard() = 0;
};

// The real file system, through SaveWholeFile (platform/atomicfile.h) with
// `calls`: the picture is saved as the settings file is, under
// SavePolicy::kInPlaceWhereNeeded (links followed, a new file put in place
// only once complete, in place where a new file would lose the old one's
// other names or owner, or where the folder takes none).
std::unique_ptr<PictureSink> SystemPictureSink(SaveCalls& calls = SystemSaveCalls());

// Writes `picture` to `path` as an uncompressed 24-bit Windows bitmap. A file
// that cannot be created or opened is kCreate; a write that stores less than
// asked, or a failure to put the finished file in place, is kWrite. On
// failure an existing file of that name is left as it was, unless the file
// had to be written in place (see SystemPictureSink).
PictureSaveError SavePictureBmp(const QImage& picture, const QString& path,
                                PictureSink& sink);
PictureSaveError SavePictureBmp(const QImage& picture, const QString& path);

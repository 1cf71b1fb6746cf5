// The 400 x 400 picture as an image, and its bitmap file.
#pragma once

#include <QImage>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <memory>

#include "engine/drawparam.h"

// The screen colour of a packed colour (red in bits 0-7, green 8-15, blue 16-23).
inline QRgb PackedToRgb(std::uint32_t c) {
  return qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
              static_cast<int>((c >> 16) & 0xFF));
}

// The picture of the current countGrid under `p`: pixel (x, line y from the
// top) is CountColor(countGrid[x][399 - y]); cells not computed are black.
QImage PictureFromCountGrid(const TDrawParam& p);

// Where a picture file is written; tests replace it to inject failures.
class PictureSink {
 public:
  virtual ~PictureSink() = default;
  // Opens a new file that will replace `path` on Commit; nullptr on failure.
  virtual QIODevice* Open(const QString& path) = 0;
  // Makes the written file the one named `path`; false on failure.
  virtual bool Commit() = 0;
  // Throws away what was written; `path` stays as it was.
  virtual void Discard() = 0;
};

// The real file system, through QSaveFile: an existing file is replaced only
// once the new one is complete.
std::unique_ptr<PictureSink> SystemPictureSink();

enum class PictureSaveError { kNone, kCreate, kWrite };

// Writes `picture` to `path` as an uncompressed 24-bit Windows bitmap. A file
// that cannot be opened is kCreate; a write that stores less than asked, or a
// failure to put the finished file in place, is kWrite. On failure an
// existing file of that name is left as it was.
PictureSaveError SavePictureBmp(const QImage& picture, const QString& path,
                                PictureSink& sink);
PictureSaveError SavePictureBmp(const QImage& picture, const QString& path);

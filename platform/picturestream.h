// Picture files of any size written row by row, so that a large picture is
// never held whole: a 24-bit BMP in the window's layout and an 8-bit RGB PNG.
#pragma once

#include <QIODevice>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/picturefile.h"

// The size in bytes of a 24-bit BMP file of width x height pixels: a 54-byte
// header and the rows, each padded to a multiple of four bytes.
std::uint64_t BmpFileSize(int width, int height);

// The largest file a BMP can describe: its size field has 32 bits.
inline constexpr std::uint64_t kBmpMaxFileSize = 0xFFFFFFFFu;

// Writes one picture file row by row onto a device. Row r = 0 is the bottom
// row; a row is `width` pixels of red, green, blue bytes, column 0 first.
class PictureRowWriter {
 public:
  virtual ~PictureRowWriter() = default;
  // Writes row `r`; false when the device fails or the row is not one that
  // the format can take now (every row once; see each writer for the order).
  virtual bool WriteRow(int r, const std::uint8_t* rgb) = 0;
  // Completes the file once every row is written; false on a failure.
  virtual bool Finish() = 0;
};

// A 24-bit uncompressed bottom-up BMP at 96 dots per inch, byte for byte as
// the window's picture save writes the same picture. Rows may come in any
// order: a row that is not next in the file is written at its place, so the
// device must then allow seeking. The header is written at once; nullptr
// when it cannot be, or when the file would pass kBmpMaxFileSize.
std::unique_ptr<PictureRowWriter> NewBmpRowWriter(QIODevice* device, int width, int height);

// An 8-bit RGB PNG (libpng), not interlaced, rows unfiltered, with a 96 dots per inch
// physical size; rows must come top-down (r = height - 1 first). `level`
// is zlib's compression level (0..9). nullptr when the header cannot be
// written.
std::unique_ptr<PictureRowWriter> NewPngRowWriter(QIODevice* device, int width, int height,
                                                  int level);

// The same picture as NewPngRowWriter's, pixel for pixel, with its image
// data deflated in blocks by `workers` threads of its own
// (ParallelPngEncoder; 0: in the calling thread), for pictures whose rows
// come faster than one thread compresses them. Rows come top-down. nullptr
// when the header cannot be written.
std::unique_ptr<PictureRowWriter> NewParallelPngRowWriter(QIODevice* device, int width, int height,
                                                          int level, unsigned workers);

// Where the renderer's files go: written under a new name beside the file
// (a symbolic link followed to the file that it names) and put in place by
// Commit, so that a large file is streamed, never held, and an unfinished or
// failed one never replaces the old file. Unlike SystemPictureSink it never
// writes in place: a folder that takes no new file makes Open fail.
std::unique_ptr<PictureSink> StreamingPictureSink();

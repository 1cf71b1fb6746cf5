// The serial PNG writer on libpng: the reference that the renderer's PNG
// files (NewParallelPngRowWriter, platform/picturestream.h) are compared
// with, pixel for pixel.
#pragma once

#include <QIODevice>

#include <memory>

#include "platform/picturestream.h"

// An 8-bit RGB PNG (libpng), not interlaced, rows unfiltered, with a 96 dots per inch
// physical size; rows must come top-down (r = height - 1 first). `level`
// is zlib's compression level (0..9). nullptr when the header cannot be
// written.
std::unique_ptr<PictureRowWriter> NewPngRowWriter(QIODevice* device, int width, int height,
                                                  int level);

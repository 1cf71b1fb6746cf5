// The window's 400 x 400 picture made from the count grid, for tests that
// compare it with saved pictures.
#pragma once

#include <QImage>

#include "engine/rule/drawparam.h"

// The picture of the current countGrid under `p`: pixel (x, line y from the
// top) is CountColor(countGrid[x][399 - y]); cells not computed are black.
QImage PictureFromCountGrid(const TDrawParam& p);

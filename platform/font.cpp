/*
 * Builds the window's font at a fixed pixel size.
 */
#include "platform/font.h"

#include "platform/text.h"

QStringList WindowFontSubstitutes() {
  return {ToQString(kWindowFontSubstitute), ToQString(kWindowFontSecondSubstitute)};
}

QFont WindowFont() {
  // The initializer of a local static runs once, so repeated calls do not insert the substitutes
  // again.
  static const bool substituted = [] {
    QFont::insertSubstitutions(ToQString(kWindowFontFamily), WindowFontSubstitutes());
    return true;
  }();
  (void)substituted;
  QFont font(ToQString(kWindowFontFamily));
  font.setPixelSize(kWindowFontPixels);
  return font;
}

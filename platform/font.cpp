#include "platform/font.h"

#include "platform/text.h"

QFont WindowFont() {
  static const bool substituted = [] {
    QFont::insertSubstitution(ToQString(kWindowFontFamily), ToQString(kWindowFontSubstitute));
    return true;
  }();
  (void)substituted;
  QFont font(ToQString(kWindowFontFamily));
  font.setPixelSize(kWindowFontPixels);
  return font;
}

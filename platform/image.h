// The image control: a picture of the control's size with a drawing canvas,
// and the mouse events over it.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "platform/bitmap.h"

// left, top, right, bottom: the pixels left..right-1, top..bottom-1.
struct TRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

using TMouseButton = Qt::MouseButton;
using TShiftState = Qt::KeyboardModifiers;

class TImage;

// The drawing surface of a TImage's picture.
class TCanvas {
 public:
  // The colour that FillRect uses, packed.
  void SetBrushColor(std::uint32_t packed) { brush_ = packed; }
  std::uint32_t BrushColor() const { return brush_; }
  // Fills `r` (clipped to the picture) with the brush colour.
  void FillRect(const TRect& r);
  // Copies `bitmap` unchanged (no stretching, no blending) with its top-left
  // corner at (x, y).
  void Draw(int x, int y, const TBitmap& bitmap);

 private:
  friend class TImage;
  explicit TCanvas(TImage& image) : image_(image) {}
  TImage& image_;
  std::uint32_t brush_ = 0xFFFFFF;  // white, as a new canvas has it
};

class TImage : public QWidget {
  Q_OBJECT

 public:
  explicit TImage(QWidget* parent = nullptr);

  // The canvas. Its first use gives the control its picture, of the
  // control's size; until then the control holds none.
  TCanvas& Canvas();
  bool HasPicture() const { return !picture_.isNull(); }
  // The picture (a null image before the canvas was first used).
  const QImage& Picture() const { return picture_; }

 signals:
  // A mouse button pressed over the control; x, y relative to the picture.
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  // The mouse moved over the control, or anywhere while a button pressed on
  // it is held (then x and y can lie outside the picture).
  void MouseMove(TShiftState shift, int x, int y);
  // The mouse wheel turned over the control by `delta` eighths of a degree
  // (120 a notch; positive when the wheel turns away from the user, also
  // where the system inverts the scrolling direction), with the cursor at
  // x, y.
  void MouseWheel(TShiftState shift, int delta, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  friend class TCanvas;
  QImage& EnsurePicture();
  // Changes of the picture reach the screen together, at most
  // kRepaintMs after the first of them: drawing a row stays a plain copy
  // into the picture, and a picture drawn row by row is not repainted row
  // by row.
  void Repaint(const QRect& area);
  static constexpr int kRepaintMs = 15;

  QImage picture_;
  QRect dirty_;
  QTimer repaintTimer_;
  TCanvas canvas_{*this};
};

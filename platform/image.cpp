/*
 * Keeps a picture in memory, draws into it through a canvas, shows it in the widget and passes
 * mouse input on as signals. Drawing changes the picture at once but only notes the area touched;
 * a single-shot timer later requests one update for the united area, and paintEvent copies the
 * exposed part to the screen. The picture is created on first use of the canvas, and until then
 * nothing is painted.
 */
#include "platform/image.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cstring>

#include "platform/picturefile.h"

void TCanvas::FillRect(const TRect& r) {
  QImage& picture = image_.EnsurePicture();
  // This QRect constructor takes inclusive corners, hence the - 1: left 10 and right 20 cover the
  // pixels 10 to 19.
  const QRect area = QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1))
                         .intersected(picture.rect());
  if (area.isEmpty()) return;
  QPainter painter(&picture);
  painter.fillRect(area, QColor::fromRgb(PackedToRgb(brush_)));
  painter.end();
  image_.Repaint(area);
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
  QImage& picture = image_.EnsurePicture();
  const QImage& source = bitmap.Image();
  if (source.isNull()) return;
  if (source.format() == picture.format() && source.depth() == 32) {
    // The same format: a plain copy of the lines, clipped to the picture.
    const QRect area = QRect(QPoint(x, y), source.size()).intersected(picture.rect());
    if (area.isEmpty()) return;
    const auto bytes = static_cast<std::size_t>(area.width()) * 4;
    for (int line = area.top(); line <= area.bottom(); ++line) {
      // Clipping at the left or top skips source pixels: with x = -5 the area starts at column 0,
      // so the copy starts at source column 5, 20 bytes into the line.
      const uchar* from = source.constScanLine(line - y) + (area.left() - x) * 4;
      std::memcpy(picture.scanLine(line) + area.left() * 4, from, bytes);
    }
    image_.Repaint(area);
    return;
  }
  QPainter painter(&picture);
  // Source mode replaces the picture's pixels; the default mode would blend a bitmap that has
  // transparency.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPoint(x, y), bitmap.Image());
  painter.end();
  image_.Repaint(QRect(QPoint(x, y), bitmap.Image().size()));
}

TImage::TImage(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);  // moves without a button held
  repaintTimer_.setSingleShot(true);
  repaintTimer_.setInterval(kRepaintMs);
  connect(&repaintTimer_, &QTimer::timeout, this, [this] {
    update(dirty_);
    dirty_ = QRect();
  });
}

void TImage::Repaint(const QRect& area) {
  dirty_ = dirty_.united(area);
  // A running timer is left alone, since restarting it on each change would keep postponing the
  // update during steady drawing.
  if (!repaintTimer_.isActive()) repaintTimer_.start();
}

TCanvas& TImage::Canvas() {
  EnsurePicture();
  return canvas_;
}

QImage& TImage::EnsurePicture() {
  if (picture_.isNull()) {
    // The size is taken at this moment; resizing the control afterwards does not change the
    // picture.
    picture_ = QImage(size(), QImage::Format_RGB32);
    picture_.fill(Qt::white);
  }
  return picture_;
}

void TImage::paintEvent(QPaintEvent* event) {
  if (picture_.isNull()) return;  // no picture: the parent shows through
  QPainter painter(this);
  painter.drawImage(event->rect().topLeft(), picture_, event->rect());
}

void TImage::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit MouseMove(event->modifiers(), p.x(), p.y());
}

void TImage::wheelEvent(QWheelEvent* event) {
  // The vertical wheel only; a horizontal turn is left to the parent. The
  // sign follows the wheel itself, whatever the system's scrolling
  // direction ("natural" scrolling inverts the deltas and says so).
  const int delta = event->inverted() ? -event->angleDelta().y() : event->angleDelta().y();
  if (delta == 0) {
    event->ignore();
    return;
  }
  event->accept();
  const QPoint p = event->position().toPoint();
  emit MouseWheel(event->modifiers(), delta, p.x(), p.y());
}

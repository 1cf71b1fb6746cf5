// Writes PNG pictures of the window under the offscreen platform:
//   sorapika-screenshot OUTDIR
//     the window after start-up, after one drawing of the default view and
//     after a click in that picture, which writes corner texts of 12
//     characters (OUTDIR/window-startup.png, OUTDIR/window-drawn.png,
//     OUTDIR/window-click.png);
//   sorapika-screenshot --labelled FILE
//     the window after that click with its areas outlined and numbered, and
//     below it the list of the numbers (the help book's picture), scaled to
//     fit kLabelledWidth.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QTransform>
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "platform/font.h"
#include "tests/ui/window_support.h"
#include "ui/form1.h"

namespace {

// The width of the labelled picture: it fits the help window at its opening
// size (800 pixels, less its scroll bar and the page's margins).
constexpr int kLabelledWidth = 740;

// Clicks with the zoom X 4 from the default picture towards the valley near
// -0.75 + 0.1i; at the third the corner texts have 9 decimals.
constexpr int kZoomX4 = 3;
const QPoint kClicks[] = {{200, 183}, {200, 200}, {203, 197}};

// One labelled area: the union of its widgets' rectangles in the window.
struct Area {
  const char* name;
  std::vector<QWidget*> widgets;
};

QRect RectInWindow(QWidget* w) {
  return QRect(w->mapTo(Form1, QPoint(0, 0)), w->size());
}

QRect Union(const std::vector<QWidget*>& widgets) {
  QRect r;
  for (QWidget* w : widgets) r = r.united(RectInWindow(w));
  return r;
}

std::vector<Area> Areas() {
  TForm1* f = Form1;
  return {
      {"メニューバー", {f->MainMenu1}},
      {"画像（クリックで拡大）", {f->Panel1}},
      {"開始座標・範囲・集合の種類",
       {f->Panel6, f->kaisiRF, f->Panel3, f->Panel8, f->rangeF, f->ComboBox1}},
      {"ジュリア集合加算値", {f->Panel7, f->kasanRF, f->Panel5}},
      {"集合の色・周辺色", {f->Panel10, f->aoF, f->Panel18, f->sh1BF}},
      {"周辺色の計算方法（境界と三つの成分）", {f->Panel14, f->Panel29, f->Panel23, f->bcF}},
      {"設定記憶と読込み", {f->Panel30, f->M1B, f->R1B, f->R3B}},
      {"色を反転する", {f->hantenC}},
      {"拡大率", {f->Panel24, f->ComboBox2}},
      {"カーソル座標と回数", {f->Panel25, f->zahyouXF, f->zahyouYF, f->kaisuuP}},
      {"開始／中止ボタン", {f->Button1}},
  };
}

// The window grab with the areas outlined and numbered, and the legend.
QImage Labelled(const QImage& grabbed) {
  const std::vector<Area> areas = Areas();
  const int columns = 2;
  const int rowHeight = 22;
  const int legendRows = static_cast<int>((areas.size() + columns - 1) / columns);
  const int margin = 12;
  const qreal scale =
      std::min<qreal>(1, qreal(kLabelledWidth - 2 * margin) / qreal(grabbed.width()));
  const QTransform scaling = QTransform::fromScale(scale, scale);
  const QImage window =
      grabbed.scaledToWidth(qRound(grabbed.width() * scale), Qt::SmoothTransformation);
  QImage out(window.width() + 2 * margin, window.height() + 2 * margin + legendRows * rowHeight + 8,
             QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  p.drawImage(margin, margin, window);
  p.setRenderHint(QPainter::Antialiasing, true);
  QFont font = WindowFont();
  font.setPixelSize(13);
  font.setBold(true);
  p.setFont(font);
  const QColor outline(0xE0, 0x30, 0x30);
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const QRect r =
        scaling.mapRect(Union(areas[i].widgets)).translated(margin, margin).adjusted(-2, -2, 2, 2);
    p.setPen(QPen(outline, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    // The number in a disc at the area's top-left corner.
    const QRect disc(r.left() - 9, r.top() - 9, 20, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(outline);
    p.drawEllipse(disc);
    p.setPen(Qt::white);
    p.drawText(disc, Qt::AlignCenter, QString::number(i + 1));
  }
  const int legendTop = window.height() + 2 * margin;
  const int columnWidth = window.width() / columns;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const int row = static_cast<int>(i) % legendRows;
    const int column = static_cast<int>(i) / legendRows;
    const QRect disc(margin + column * columnWidth, legendTop + row * rowHeight, 20, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(outline);
    p.drawEllipse(disc);
    p.setPen(Qt::white);
    p.drawText(disc, Qt::AlignCenter, QString::number(i + 1));
    p.setPen(Qt::black);
    p.drawText(QRect(disc.right() + 8, disc.top(), columnWidth - 40, 20),
               Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(areas[i].name));
  }
  p.end();
  return out;
}

// Takes the pictures of the window Form1 (see the head of the file); 0 when
// all are written.
int Take(bool labelled, const QString& out) {
  Form1->show();
  if (!QTest::qWaitForWindowExposed(Form1)) return 1;

  const QString startup = out + QStringLiteral("/window-startup.png");
  if (!labelled && !Form1->grab().save(startup)) return 1;

  QTest::mouseClick(Form1->Button1, Qt::LeftButton);
  if (!ProcessEventsUntil([] { return DrawingEnded(); })) return 1;
  const QString drawn = out + QStringLiteral("/window-drawn.png");
  if (!labelled && !Form1->grab().save(drawn)) return 1;

  // Clicks in the picture, the last of which writes corner texts of 12
  // characters, which the corner fields show whole.
  Form1->ComboBox2->SetItemIndex(kZoomX4);
  for (const QPoint& click : kClicks) {
    QTest::mouseClick(Form1->screen, Qt::LeftButton, Qt::NoModifier, click);
    if (!ProcessEventsUntil([] { return DrawingEnded(); })) return 1;
  }
  if (Form1->kaisiRF->text().size() != 12) {
    std::fprintf(stderr, "sorapika-screenshot: the clicks wrote the corner %s\n",
                 qPrintable(Form1->kaisiRF->text()));
    return 1;
  }
  if (labelled) {
    // The cursor readouts as they read with the mouse over the picture.
    QTest::mouseMove(Form1->screen, QPoint(150, 200));
    QCoreApplication::processEvents();
    if (!Labelled(Form1->grab().toImage()).save(out, "PNG")) return 1;
    std::printf("%s\n", qPrintable(out));
  } else {
    const QString click = out + QStringLiteral("/window-click.png");
    if (!Form1->grab().save(click)) return 1;
    std::printf("%s\n%s\n%s\n", qPrintable(startup), qPrintable(drawn), qPrintable(click));
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const bool labelled = args.size() == 3 && args[1] == QLatin1String("--labelled");
  if (args.size() > 2 && !labelled) {
    std::fprintf(stderr, "usage: sorapika-screenshot [OUTDIR | --labelled FILE]\n");
    return 2;
  }
  const QString out = labelled ? args[2] : args.size() > 1 ? args[1] : QStringLiteral(".");
  QDir().mkpath(labelled ? QFileInfo(out).absolutePath() : out);

  // The window goes before the program ends, on every path: its worker
  // must be halted first.
  new TForm1;
  const int status = Take(labelled, out);
  delete Form1;
  return status;
}

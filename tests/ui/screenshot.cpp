// Writes PNG pictures of the window after start-up and after one drawing of
// the default view, under the offscreen platform:
//   sorapika-screenshot OUTDIR
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>
#include <cstdio>

#include "tests/ui/window_support.h"
#include "ui/form1.h"

int main(int argc, char* argv[]) {
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(out);

  new TForm1;
  Form1->show();
  if (!QTest::qWaitForWindowExposed(Form1)) return 1;

  const QString startup = out + QStringLiteral("/window-startup.png");
  if (!Form1->grab().save(startup)) return 1;

  QTest::mouseClick(Form1->Button1, Qt::LeftButton);
  if (!ProcessEventsUntil([] { return DrawingEnded(); })) return 1;
  const QString drawn = out + QStringLiteral("/window-drawn.png");
  if (!Form1->grab().save(drawn)) return 1;

  std::printf("%s\n%s\n", qPrintable(startup), qPrintable(drawn));
  delete Form1;
  return 0;
}

// sorapika-colourchart: draws the chart of the default colouring for the
// help book with the program's own colour rule.
//
//   sorapika-colourchart FILE.png
#include <QGuiApplication>
#include <QString>
#include <cstdio>

#include "engine/rule/drawparam.h"
#include "engine/view/settings.h"
#include "tools/colourchart.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sorapika-colourchart FILE.png\n");
    return 2;
  }
  // Text needs a platform; offscreen draws the same glyphs everywhere.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  TSettingRec rec;
  DefaultSetting(rec);
  const QImage chart = DrawColourChart(DeriveDrawParam(rec));
  if (!chart.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "sorapika-colourchart: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

// CPU time of the whole window program (every thread) over idle stretches:
// after start-up, and after one drawing of the default view.
//   sorapika-idle-cpu [SECONDS]   (10 by default)
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

#include "tests/ui/window_support.h"
#include "ui/form1.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `seconds` and gives the CPU seconds used.
double IdleFor(int seconds) {
  const double before = CpuSeconds();
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  return CpuSeconds() - before;
}

void Report(const char* when, double cpu, int seconds) {
  std::printf("%-22s %.3f CPU s over %d s = %.2f %% of one core\n", when, cpu, seconds,
              100.0 * cpu / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  new TForm1;
  Form1->show();
  QCoreApplication::processEvents();

  Report("idle after start-up:", IdleFor(seconds), seconds);
  Form1->Button1Click(Form1->Button1);
  if (!ProcessEventsUntil(DrawingEnded)) return 1;
  Report("idle after a drawing:", IdleFor(seconds), seconds);
  delete Form1;
  return 0;
}

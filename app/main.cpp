// The program entry of the window: no command-line arguments, no
// configuration, nothing saved (not even by Qt on the program's behalf).
#include <QApplication>
#include <QByteArray>
#include <optional>

#include "engine/number/numtext.h"
#include "platform/appsetup.h"
#include "ui/form1.h"

namespace {

// The run, from the application object to the window's end. Returns the exit
// status; `signal` is the signal that ended it, 0 if none did.
int Run(int argc, char* argv[], TRuntimeFolder& runtime, TSignalQuit& quit, int& signal) {
  // Only the program's own name goes to Qt, so that no argument is read.
  int qtArgc = argc > 0 ? 1 : 0;
  std::optional<TDisplayGuard> guard(std::in_place, &runtime);
  // Without a display the guard ends the program here, with one line.
  QApplication app(qtArgc, argv);
  guard.reset();
  // Qt's own texts in Japanese; Qt's settings kept for this run only.
  const TApplicationSetup setup;
  quit.Listen();

  new TForm1;  // sets Form1 and runs FormCreate
  Form1->show();
  const int result = app.exec();
  delete Form1;  // FormDestroy
  signal = quit.Received();
  return result;
}

}  // namespace

int main(int argc, char* argv[]) {
  // The run-time library first: the user's locale and its decimal separator.
  InitDecimalSeparatorFromLocale();
  // Positions and sizes are pixels, never scaled.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

  int signal = 0;
  int result = 0;
  {
    // Qt's runtime folder, made for this run where the user has none.
    TRuntimeFolder runtime;
    // Interrupt, terminate and hang-up end the run as 終了 does, and the
    // folders of the run go with it.
    TSignalQuit quit;
    result = Run(argc, argv, runtime, quit, signal);
  }
  if (signal != 0) TSignalQuit::EndBySignal(signal);
  return result;
}

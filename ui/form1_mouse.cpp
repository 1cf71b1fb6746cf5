// The mouse handlers of the picture.
#include "ui/form1.h"

void TForm1::screenMouseDown(TObject* /*Sender*/, TMouseButton /*Button*/, TShiftState /*Shift*/,
                             int /*X*/, int /*Y*/) {
  // TODO
}

void TForm1::screenMouseMove(TObject* /*Sender*/, TShiftState /*Shift*/, int /*X*/, int /*Y*/) {
  // TODO
}

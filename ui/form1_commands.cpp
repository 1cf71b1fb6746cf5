// The menu commands and the memory-slot buttons.
#include "ui/form1.h"

void TForm1::M1BClick(TObject* /*Sender*/) {
  // TODO
}

void TForm1::M2BClick(TObject* /*Sender*/) {
  // TODO
}

void TForm1::M3BClick(TObject* /*Sender*/) {
  // TODO
}

void TForm1::R1BClick(TObject* /*Sender*/) {
  // TODO
}

void TForm1::R2BClick(TObject* /*Sender*/) {
  // TODO
}

void TForm1::R3BClick(TObject* /*Sender*/) {
  // TODO
}

void TForm1::KS1Click(TObject* /*Sender*/) {
  // TODO
}

void TForm1::KS2Click(TObject* /*Sender*/) {
  // TODO
}

void TForm1::K2Click(TObject* /*Sender*/) {
  // TODO
}

void TForm1::Exit1Click(TObject* /*Sender*/) {
  // TODO: the rest of the exit command; closing the main window ends the
  // message loop, after which the window is destroyed.
  close();
}

void TForm1::KD1Click(TObject* /*Sender*/) {
  // TODO
}

void TForm1::Contents1Click(TObject* /*Sender*/) {
  // TODO
}

void TForm1::KA2Click(TObject* /*Sender*/) {
  // TODO
}

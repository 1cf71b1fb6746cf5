#include "ui/drawing.h"

#include "engine/color.h"
#include "engine/escape.h"
#include "engine/panel.h"
#include "engine/renderworker.h"
#include "platform/dialogs.h"
#include "ui/form1.h"
#include "ui/settingpanel.h"
#include "ui/views.h"

TBitmap* rowBitmap = nullptr;
std::function<void(int)> rowPainted;

void TForm1::Button1Click(TObject* /*Sender*/) {
  if (drawing.load(std::memory_order_acquire)) {
    drawRequests.Lower();
    return;
  }
  StartDrawing();
}

void StartDrawing() {
  if (drawing.load(std::memory_order_acquire)) return;
  inputError = false;
  ReadSetting();
  if (inputError) {
    ShowMessage(kInputErrorMessage);
    inputError = false;
    return;
  }
  ApplySetting();
  TCanvas& canvas = Form1->screen->Canvas();
  canvas.SetBrushColor(0);  // black
  canvas.FillRect({0, 0, kPictureSize, kPictureSize});
  // The request carries a copy of drawParam to the worker.
  drawRequests.Raise(drawParam);
  RecordDrawnView();
}

void PaintRow(int row) {
  std::int32_t counts[kPictureSize];
  for (int x = 0; x < kPictureSize; ++x) counts[x] = CountAt(x, row);
  PaintRow(row, counts);
}

void PaintRow(int row, const std::int32_t* counts) {
  std::uint32_t colours[kPictureSize];
  for (int x = 0; x < kPictureSize; ++x) colours[x] = CountColor(counts[x], drawParam);
  rowBitmap->SetPixels(0, colours, kPictureSize);
  Form1->screen->Canvas().Draw(0, kPictureSize - 1 - row, *rowBitmap);
  if (rowPainted) rowPainted(row);
}

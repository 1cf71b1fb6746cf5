// The mouse handlers of the picture.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/rule/drawparam.h"
#include "engine/rule/escape.h"
#include "engine/number/numtext.h"
#include "engine/pipeline/renderworker.h"
#include "engine/view/settings.h"
#include "ui/drawing.h"
#include "ui/form1.h"
#include "ui/views.h"

namespace {

// zoomHalf of each item of the zoom list ("X 1/2", "X 1", "X 2", "X 4").
constexpr std::int32_t kZoomHalves[] = {400, 200, 100, 50};
constexpr int kZoomChoices = static_cast<int>(sizeof kZoomHalves / sizeof kZoomHalves[0]);

// One four-hundredth of the range is the pixel step: the extended value
// nearest to 0.0025.
const Extended kStepPerRange = ExtBits(0x3FF6, 0xA3D70A3D70A3D70AULL);

bool InsidePicture(int x, int y) {
  return x >= 0 && x < kPictureSize && y >= 0 && y < kPictureSize;
}

// The count readout's caption for a grid cell.
std::string CountCaption(std::int32_t v) {
  if (v < 0) return {};  // not computed yet
  if (v == kMaxCount) return "（集合内）";
  return "（" + IntToText(v) + "回で発散）";
}

}  // namespace

void TForm1::screenMouseDown(TObject* /*Sender*/, TMouseButton /*Button*/, TShiftState /*Shift*/,
                             int X, int Y) {
  if (drawing.load(std::memory_order_acquire)) return;
  // Any mouse button zooms. With no item selected (a loaded kakudai outside
  // the list) there is no zoom factor: the click does nothing.
  const int k = ComboBox2->ItemIndex();
  if (k < 0 || k >= kZoomChoices) return;
  settei.kakudai = k;
  zoomHalf = kZoomHalves[k];

  // The view of the last drawing started, not the edit fields. Extended
  // precision throughout, in the order written: ((X - zoomHalf) * range) *
  // 0.0025 + kaisiR. The integer differences are exact.
  const Extended range = settei.range;
  const Extended dx = static_cast<Extended>(X) - zoomHalf;
  const Extended dy = static_cast<Extended>(kPictureSize - 1) - Y - zoomHalf;
  const Extended newR = dx * range * kStepPerRange + settei.kaisiR;
  const Extended newI = dy * range * kStepPerRange + settei.kaisiI;
  const Extended newRange = range / (Extended(200) / zoomHalf);

  kaisiRF->SetText(ClickCornerText(newR));
  kaisiIF->SetText(ClickCornerText(newI));
  rangeF->SetText(RealToText(newRange));
  StartDrawing();
}

void TForm1::screenMouseWheel(TObject* /*Sender*/, TShiftState /*Shift*/, int Delta, int X,
                              int Y) {
  // While the burst's last drawing runs, notches add to the burst; during
  // any other drawing a turn is dropped whole.
  const bool running = drawing.load(std::memory_order_acquire);
  const bool inBurst =
      running && wheelBurst.request != 0 && drawRequests.IsCurrent(wheelBurst.request);
  if (running && !inBurst) {
    wheelRemainder = 0;
    return;
  }
  // Touchpads send fractions of a notch: whole notches act, the rest waits.
  // The sum is kept within 64 notches either way (a range halved 64 times
  // is far below anything a field shows apart), and so is a burst's.
  constexpr int kMostNotches = 64;
  wheelRemainder = std::clamp(wheelRemainder + std::clamp(Delta, -kMostNotches * kWheelNotch,
                                                          kMostNotches * kWheelNotch),
                              -kMostNotches * kWheelNotch, kMostNotches * kWheelNotch);
  const int notches = wheelRemainder / kWheelNotch;  // towards zero
  if (notches == 0) return;
  wheelRemainder -= notches * kWheelNotch;

  // The view of the last drawing started, not the fields, or in a burst the
  // view before its first notch, about the point of that notch; the zoom
  // list and settei.kakudai stay as they are.
  const int total =
      inBurst ? std::clamp(wheelBurst.notches + notches, -kMostNotches, kMostNotches) : notches;
  if (inBurst && total == wheelBurst.notches) return;  // at the burst's limit
  const Extended range = inBurst ? wheelBurst.range : settei.range;
  const Extended kaisiR = inBurst ? wheelBurst.kaisiR : settei.kaisiR;
  const Extended kaisiI = inBurst ? wheelBurst.kaisiI : settei.kaisiI;
  const int atX = inBurst ? wheelBurst.x : X;
  const int atY = inBurst ? wheelBurst.y : Y;

  // Each notch in halves the range, each notch out doubles it (exact
  // scalings). The point under the cursor, X * range * 0.0025 + kaisiR,
  // stays at column X: the new corner is that point less X new pixels.
  // Extended precision, in the order written.
  Extended newRange = range;
  for (int n = 0; n < (total < 0 ? -total : total); ++n)
    newRange = total > 0 ? newRange / Extended(2) : newRange * Extended(2);
  const Extended x = static_cast<Extended>(atX);
  const Extended y = static_cast<Extended>(kPictureSize - 1) - atY;
  const Extended newR = (x * range * kStepPerRange + kaisiR) - x * newRange * kStepPerRange;
  const Extended newI = (y * range * kStepPerRange + kaisiI) - y * newRange * kStepPerRange;

  // A view beyond the extended range (zooming out at the largest range, a
  // corner beyond the largest value, or one whose text rounds beyond it)
  // would not read back: the notch does nothing.
  const std::string texts[] = {ClickCornerText(newR), ClickCornerText(newI),
                               RealToText(newRange)};
  for (const std::string& t : texts)
    if (!ParseReal(t)) return;

  kaisiRF->SetText(texts[0]);
  kaisiIF->SetText(texts[1]);
  rangeF->SetText(texts[2]);
  // In a burst the running drawing stops after its row and the new view
  // takes its place in the history: the history as it was before the
  // burst's first drawing, with the new view recorded.
  ViewHistory before = inBurst ? wheelBurst.history : viewHistory;
  if (inBurst) drawRequests.Lower();
  const std::uint64_t latest = drawRequests.Latest();
  StartDrawing();
  if (drawRequests.Latest() == latest) {  // not started: the input-error message
    wheelBurst = WheelBurst();
    return;
  }
  if (inBurst) {
    viewHistory = before;
    RecordDrawnView();
  }
  wheelBurst.request = drawRequests.Latest();
  wheelBurst.kaisiR = kaisiR;
  wheelBurst.kaisiI = kaisiI;
  wheelBurst.range = range;
  wheelBurst.x = atX;
  wheelBurst.y = atY;
  wheelBurst.notches = total;
  wheelBurst.history = std::move(before);
}

void TForm1::screenMouseMove(TObject* /*Sender*/, TShiftState /*Shift*/, int X, int Y) {
  // Also during a drawing, and outside the picture while a button pressed
  // on it is held.
  const Extended range = drawParam.range;
  const Extended x = static_cast<Extended>(X);
  const Extended r = static_cast<Extended>(kPictureSize - 1) - Y;
  zahyouXF->SetText(CursorText(x * range * kStepPerRange + settei.kaisiR));
  zahyouYF->SetText(CursorText(r * range * kStepPerRange + settei.kaisiI));
  // The grid has no cell outside the picture: the count readout is empty.
  kaisuuP->SetCaption(InsidePicture(X, Y) ? CountCaption(CountAt(X, kPictureSize - 1 - Y))
                                          : std::string());
}

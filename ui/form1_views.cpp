// The view history (Back, Forward) and the views as text (Copy, Paste) of
// the Settings menu.
#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include "engine/view/viewtext.h"
#include "platform/dialogs.h"
#include "platform/errortext.h"
#include "ui/commands.h"
#include "ui/form1.h"
#include "ui/settingpanel.h"
#include "ui/views.h"

ViewHistory viewHistory;
int wheelRemainder = 0;
WheelBurst wheelBurst;

void ResetViewHistory() {
  viewHistory = ViewHistory();
  wheelRemainder = 0;
  wheelBurst = WheelBurst();
  UpdateViewHistoryItems();
}

void RecordDrawnView() {
  viewHistory.Record(settei);
  UpdateViewHistoryItems();
}

void UpdateViewHistoryItems() {
  if (Form1 == nullptr) return;
  Form1->KB1->SetEnabled(viewHistory.CanGoBack());
  Form1->KN1->SetEnabled(viewHistory.CanGoForward());
}

std::string PasteRefusedMessage(int line, std::string_view reason) {
  return "貼り付けた文字列は表示の設定ではありません。（" + std::to_string(line) + " 行目: " +
         std::string(reason) + "）";
}

namespace {

// Shows an entry of the history as a memory-slot recall shows its slot:
// in the panel, and drawn with draw-on-load when no drawing runs. The
// position has moved whether or not it draws.
void ShowHistoryEntry(const TSettingRec& entry) {
  const TSettingRec rec = entry;  // the history may change when it draws
  UpdateViewHistoryItems();
  ShowSetting(rec);
  DrawShownSettingIfAsked();
}

}  // namespace

void TForm1::KB1Click(TObject* /*Sender*/) {
  if (!viewHistory.CanGoBack()) return;
  ShowHistoryEntry(viewHistory.Back());
}

void TForm1::KN1Click(TObject* /*Sender*/) {
  if (!viewHistory.CanGoForward()) return;
  ShowHistoryEntry(viewHistory.Forward());
}

void TForm1::KY1Click(TObject* /*Sender*/) {
  // settei: the settings of the last drawing started, as the save takes them.
  const std::string text = WriteViewText(settei);
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void TForm1::KP1Click(TObject* /*Sender*/) {
  // Empty for an empty clipboard and for one that holds no text.
  const QByteArray bytes = QGuiApplication::clipboard()->text().toUtf8();
  if (bytes.isEmpty()) {
    ShowMessage(kNoClipboardTextMessage);
    return;
  }
  const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  ViewText view;
  ViewTextError err;
  // A faulty text is refused by its fault, an exact one too: the renderer
  // would refuse it as well.
  if (!ParseViewText(text, view, err)) {
    ShowMessage(PasteRefusedMessage(err.line, err.reasonJa));
    return;
  }
  if (view.arithmetic == ViewArithmetic::kExact) {
    ShowMessage(kExactViewMessage);
    return;
  }
  // Like a load: shown in the panel, then drawn with draw-on-load.
  ShowSetting(view.rec);
  DrawShownSettingIfAsked();
}

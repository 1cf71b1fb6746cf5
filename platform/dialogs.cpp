#include "platform/dialogs.h"

namespace {
TDialogs* current = nullptr;
}  // namespace

TDialogs& Dialogs() { return current ? *current : QtDialogs(); }

ScopedDialogs::ScopedDialogs(TDialogs& dialogs) : previous_(current) { current = &dialogs; }
ScopedDialogs::~ScopedDialogs() { current = previous_; }

void ShowMessage(const std::string& text) { Dialogs().ShowMessage(text); }
bool ConfirmWarning(const std::string& text) { return Dialogs().ConfirmWarning(text); }
void ShowErrorReport(const std::string& text) { Dialogs().ShowErrorReport(text); }

bool TFileDialog::Execute() {
  TFileDialogRequest request;
  request.kind = kind_;
  request.filter = Filter;
  request.defaultExt = DefaultExt;
  request.fileName = FileName;
  std::optional<std::string> chosen = Dialogs().RunFileDialog(request);
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}

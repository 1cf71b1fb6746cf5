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

// ---------------------------------------------------------------------------
// ScriptedDialogs

void ScriptedDialogs::Record(Asked a) {
  asked.push_back(std::move(a));
  if (onAsk) onAsk(asked.back());
}

void ScriptedDialogs::ShowMessage(const std::string& text) {
  Record({Asked::Kind::kMessage, text, {}});
}

bool ScriptedDialogs::ConfirmWarning(const std::string& text) {
  Record({Asked::Kind::kWarning, text, {}});
  if (warningAnswers.empty()) return false;
  const bool ok = warningAnswers.front();
  warningAnswers.pop_front();
  return ok;
}

void ScriptedDialogs::ShowErrorReport(const std::string& text) {
  Record({Asked::Kind::kErrorReport, text, {}});
}

std::optional<std::string> ScriptedDialogs::RunFileDialog(const TFileDialogRequest& request) {
  Record({Asked::Kind::kFileDialog, {}, request});
  if (fileAnswers.empty()) return std::nullopt;
  std::optional<std::string> answer = fileAnswers.front();
  fileAnswers.pop_front();
  return answer;
}

std::vector<std::string> ScriptedDialogs::Messages() const {
  std::vector<std::string> texts;
  for (const Asked& a : asked)
    if (a.kind == Asked::Kind::kMessage) texts.push_back(a.text);
  return texts;
}

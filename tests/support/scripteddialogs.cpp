#include "tests/support/scripteddialogs.h"

#include <utility>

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

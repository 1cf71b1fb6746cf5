// A stand-in for the message boxes and file dialogs (platform/dialogs.h)
// that tests put in place with ScopedDialogs.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

// Answers without a display and without blocking, and records what it was
// asked, in order.
class ScriptedDialogs : public TDialogs {
 public:
  struct Asked {
    enum class Kind { kMessage, kWarning, kErrorReport, kFileDialog };
    Kind kind;
    std::string text;            // the message (not for a file dialog)
    TFileDialogRequest request;  // a file dialog's request
  };

  std::vector<Asked> asked;
  // The answers to the warning box, in turn; none left answers Cancel.
  std::deque<bool> warningAnswers;
  // The answers to the file dialogs, in turn (nullopt: cancelled); none left
  // cancels.
  std::deque<std::optional<std::string>> fileAnswers;
  // Called after each question has been recorded, before it is answered.
  std::function<void(const Asked&)> onAsk;

  void ShowMessage(const std::string& text) override;
  bool ConfirmWarning(const std::string& text) override;
  void ShowErrorReport(const std::string& text) override;
  std::optional<std::string> RunFileDialog(const TFileDialogRequest& request) override;

  // The texts of the plain message boxes shown so far.
  std::vector<std::string> Messages() const;

 private:
  void Record(Asked a);
};

// Message boxes and file dialogs, through a seam: the program asks
// Dialogs(), which is the Qt implementation unless a test has put a scripted
// one in its place.
#pragma once

#include <optional>
#include <string>

// The warning box's caption and its Cancel button.
inline constexpr const char* kWarningBoxCaption = "警告";
inline constexpr const char* kWarningBoxCancel = "ｷｬﾝｾﾙ";

struct TFileDialogRequest {
  enum class Kind { kSave, kOpen };
  Kind kind = Kind::kSave;
  std::string filter;      // "name|patterns;patterns", as the window defines it
  std::string defaultExt;  // without the dot
  std::string fileName;    // the name shown at first (the last one chosen)
};

class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // The plain message box: the text, one OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // The warning box: caption "警告", buttons "OK" (the default) and "ｷｬﾝｾﾙ";
  // Escape and the close box answer Cancel. True for OK.
  virtual bool ConfirmWarning(const std::string& text) = 0;
  // The application's error report: the text, an error icon, one OK button.
  virtual void ShowErrorReport(const std::string& text) = 0;
  // Runs a file dialog modally: the chosen name, or nothing when cancelled.
  virtual std::optional<std::string> RunFileDialog(const TFileDialogRequest& request) = 0;
};

// The dialogs in use.
TDialogs& Dialogs();
// The real ones, on Qt Widgets.
TDialogs& QtDialogs();

// Puts `dialogs` in place for the lifetime of the object.
class ScopedDialogs {
 public:
  explicit ScopedDialogs(TDialogs& dialogs);
  ~ScopedDialogs();
  ScopedDialogs(const ScopedDialogs&) = delete;
  ScopedDialogs& operator=(const ScopedDialogs&) = delete;

 private:
  TDialogs* previous_;
};

// The calls the program makes.
void ShowMessage(const std::string& text);
bool ConfirmWarning(const std::string& text);
void ShowErrorReport(const std::string& text);

// A save or open dialog set up with the window: default extension, filter,
// and the name last chosen.
class TFileDialog {
 public:
  explicit TFileDialog(TFileDialogRequest::Kind kind) : kind_(kind) {}
  std::string DefaultExt;
  std::string Filter;
  std::string FileName;
  // Runs the dialog; true when the user confirmed a name, now in FileName.
  bool Execute();

 private:
  TFileDialogRequest::Kind kind_;
};

class TSaveDialog : public TFileDialog {
 public:
  TSaveDialog() : TFileDialog(TFileDialogRequest::Kind::kSave) {}
};

class TOpenDialog : public TFileDialog {
 public:
  TOpenDialog() : TFileDialog(TFileDialogRequest::Kind::kOpen) {}
};

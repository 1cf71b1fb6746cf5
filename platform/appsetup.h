// What the program sets up in Qt once its application object exists and
// before any window is made.
#pragma once

#include <QLocale>
#include <QString>
#include <QTemporaryDir>
#include <QTranslator>
#include <string>

// Qt's own texts (file dialogs, their buttons, the edit fields' context
// menus) in Japanese, the language of every text of the window, whatever the
// user's locale (Qt's default locale is Japanese too, for the texts that
// follow it, such as the file types in the file dialog); and Qt's own settings (the file dialog's history and last
// folder) in a folder of this run, removed with this object, so that nothing
// is kept for the next run. Lives as long as the application object, and
// one at a time.
class TApplicationSetup {
 public:
  TApplicationSetup();
  ~TApplicationSetup();
  TApplicationSetup(const TApplicationSetup&) = delete;
  TApplicationSetup& operator=(const TApplicationSetup&) = delete;

  // Whether Qt's Japanese texts were found and installed.
  bool QtTextsInstalled() const { return qtTextsInstalled_; }
  // The folder that holds Qt's settings during the run.
  QString SettingsFolder() const { return settingsDir_.path(); }

 private:
  QTranslator qtTexts_;
  bool qtTextsInstalled_ = false;
  QTemporaryDir settingsDir_;
  QLocale previousLocale_;
};

// The file of Qt's own translations into Japanese (Debian:
// qt6-translations-l10n).
QString QtJapaneseTranslationFile();

// ---------------------------------------------------------------------------
// Before the application object

// Qt's runtime folder for this run. Where XDG_RUNTIME_DIR is unset or empty
// (Qt would then warn on standard error and use a shared folder in /tmp),
// makes a folder of its own in the temporary folder ($TMPDIR, else /tmp),
// mode 0700, points XDG_RUNTIME_DIR at it, and at its end removes the folder
// with what it holds and unsets the variable again. Where the variable is
// set, changes nothing. One at a time, made before the application object
// and ended after it.
class TRuntimeFolder {
 public:
  TRuntimeFolder();
  ~TRuntimeFolder();
  TRuntimeFolder(const TRuntimeFolder&) = delete;
  TRuntimeFolder& operator=(const TRuntimeFolder&) = delete;

  // The folder made for the run; empty where none was needed (or none could
  // be made).
  const std::string& Path() const { return path_; }
  // Removes the folder now (also from a message handler that ends the
  // process); later calls and the destructor do nothing more.
  void Remove();

 private:
  std::string path_;
};

// The line that the window prints when no display can be opened.
inline constexpr const char* kNoDisplayMessage =
    "sorapika: no display could be opened; sorapika-render draws pictures without one";

// Guards the making of the application object. Qt ends the process with an
// abort and its own lines when no platform plugin can be started (no
// display); while a guard lives, that failure instead prints
// kNoDisplayMessage as one line on standard error, removes `runtime`'s
// folder (when given) and ends the process with exit status 1. Every other
// message of Qt meanwhile is held back and handed on, in order, when the
// guard ends (a fatal message other than that failure is handed on at once).
// One at a time.
class TDisplayGuard {
 public:
  explicit TDisplayGuard(TRuntimeFolder* runtime = nullptr);
  ~TDisplayGuard();
  TDisplayGuard(const TDisplayGuard&) = delete;
  TDisplayGuard& operator=(const TDisplayGuard&) = delete;
};

// ---------------------------------------------------------------------------
// Signals

// Turns SIGINT, SIGTERM and SIGHUP into an orderly end: from its making on,
// such a signal is noted (each signal that the process was started with
// ignored stays ignored); once Listen has been called, the noted signal
// ends every event loop of the application, so that the program ends as
// after 終了 (the window's clean-up runs, the folders of the run go), and
// the program then ends by that signal (EndBySignal). One at a time; the
// previous actions come back when it ends.
class TSignalQuit {
 public:
  TSignalQuit();
  ~TSignalQuit();
  TSignalQuit(const TSignalQuit&) = delete;
  TSignalQuit& operator=(const TSignalQuit&) = delete;

  // Starts watching in the application's event loop (needs the application
  // object); a signal noted before is acted on once the loop runs.
  void Listen();
  // The signal that ended the loop, 0 while none did.
  int Received() const;
  // Ends the process by `signal` with its default action (killed by it, as
  // the caller expects of a program that a signal ends).
  [[noreturn]] static void EndBySignal(int signal);
};

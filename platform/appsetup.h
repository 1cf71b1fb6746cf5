// What the program sets up in Qt once its application object exists and
// before any window is made.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QTranslator>

// Qt's own texts (file dialogs, their buttons, the edit fields' context
// menus) in Japanese, the language of every text of the window, whatever the
// user's locale; and Qt's own settings (the file dialog's history and last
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
};

// The file of Qt's own translations into Japanese (Debian:
// qt6-translations-l10n).
QString QtJapaneseTranslationFile();

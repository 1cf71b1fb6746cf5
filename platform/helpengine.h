// A help file beside the program, shown by the desktop's default viewer for
// its type: where the help command goes when the built-in help book
// (platform/helpwindow.h) cannot be loaded.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

// Hands a file's URL to a viewer; the result says whether one was started.
using HelpUrlOpener = std::function<bool(const QUrl&)>;

// Installs `opener` in place of the desktop's viewer (QDesktopServices::openUrl)
// and gives back the one it replaces. An empty opener restores the desktop's.
HelpUrlOpener SetHelpUrlOpener(HelpUrlOpener opener);

// Replaces the opener for its lifetime (tests, so that no viewer starts).
class ScopedHelpUrlOpener {
 public:
  explicit ScopedHelpUrlOpener(HelpUrlOpener opener)
      : previous_(SetHelpUrlOpener(std::move(opener))) {}
  ~ScopedHelpUrlOpener() { SetHelpUrlOpener(std::move(previous_)); }
  ScopedHelpUrlOpener(const ScopedHelpUrlOpener&) = delete;
  ScopedHelpUrlOpener& operator=(const ScopedHelpUrlOpener&) = delete;

 private:
  HelpUrlOpener previous_;
};

// Looks for the regular file `fileName` (a bare name) in `folder` and, when it
// is there, hands its local-file URL to the opener; no shell and no command
// line are built from the name. Whether the viewer started is not looked at.
// Returns whether the file was there; the caller tells the user otherwise.
bool ShowHelpContents(const QString& fileName, const QString& folder);

// The same in the program's own folder, QCoreApplication::applicationDirPath().
bool ShowHelpContents(const QString& fileName);

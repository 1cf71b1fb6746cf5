/*
 * Finds a help file on disk and passes its URL to a replaceable opener kept in one slot for the
 * whole process, or to the desktop's viewer while that slot is empty.
 */
#include "platform/helpengine.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <utility>

namespace {

HelpUrlOpener& CurrentOpener() {
  static HelpUrlOpener opener;  // empty: the desktop's viewer
  return opener;
}

}  // namespace

HelpUrlOpener SetHelpUrlOpener(HelpUrlOpener opener) {
  return std::exchange(CurrentOpener(), std::move(opener));
}

bool ShowHelpContents(const QString& fileName, const QString& folder) {
  const QFileInfo file(QDir(folder), fileName);
  if (!file.isFile()) return false;
  const QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
  // An empty std::function tests false, which selects the desktop's viewer.
  if (const HelpUrlOpener& opener = CurrentOpener()) {
    opener(url);
  } else {
    QDesktopServices::openUrl(url);
  }
  return true;
}

bool ShowHelpContents(const QString& fileName) {
  return ShowHelpContents(fileName, QCoreApplication::applicationDirPath());
}

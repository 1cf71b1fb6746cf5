#include "platform/appsetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QSettings>

QString QtJapaneseTranslationFile() {
  return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
      .filePath(QStringLiteral("qtbase_ja.qm"));
}

namespace {

// A folder that cannot exist (below a device), so that nothing is written.
const QString kNowhere = QStringLiteral("/dev/null/sorapika");

void PointQtSettingsAt(const QString& folder) {
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, folder);
    QSettings::setPath(format, QSettings::SystemScope, folder);
  }
}

}  // namespace

TApplicationSetup::TApplicationSetup()
    : settingsDir_(QDir(QDir::tempPath()).filePath(QStringLiteral("sorapika-qt-XXXXXX"))) {
  qtTextsInstalled_ =
      qtTexts_.load(QtJapaneseTranslationFile()) && QCoreApplication::installTranslator(&qtTexts_);
  // Qt's file dialog stores its history and last folder in the user's
  // QtProject.conf. Pointed at a folder of this run, it finds nothing there
  // at the start and leaves nothing behind. Without such a folder the
  // settings go to a place where nothing can be written.
  PointQtSettingsAt(settingsDir_.isValid() ? settingsDir_.path() : kNowhere);
}

TApplicationSetup::~TApplicationSetup() {
  // The folder goes with this object; a later dialog must not make it anew.
  PointQtSettingsAt(kNowhere);
  if (qtTextsInstalled_) QCoreApplication::removeTranslator(&qtTexts_);
}

#include "platform/appsetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QSettings>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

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
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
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
  QLocale::setDefault(previousLocale_);
}

// ---------------------------------------------------------------------------
// TRuntimeFolder

namespace {

constexpr const char* kRuntimeVariable = "XDG_RUNTIME_DIR";

std::string TemporaryFolder() {
  const char* tmp = ::getenv("TMPDIR");
  return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
}

}  // namespace

TRuntimeFolder::TRuntimeFolder() {
  const char* set = ::getenv(kRuntimeVariable);
  if (set && *set) return;
  std::string name = TemporaryFolder() + "/sorapika-runtime-XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  // mkdtemp makes the folder with mode 0700.
  if (!::mkdtemp(buffer.data())) return;
  path_ = buffer.data();
  if (::setenv(kRuntimeVariable, path_.c_str(), 1) != 0) Remove();
}

TRuntimeFolder::~TRuntimeFolder() { Remove(); }

void TRuntimeFolder::Remove() {
  if (path_.empty()) return;
  ::unsetenv(kRuntimeVariable);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

// ---------------------------------------------------------------------------
// TDisplayGuard

namespace {

struct HeldMessage {
  QtMsgType type;
  QByteArray file, function, category;
  int line;
  QString text;
};

struct GuardState {
  QtMessageHandler previous = nullptr;
  TRuntimeFolder* runtime = nullptr;
  std::vector<HeldMessage> held;
};

GuardState* guardState = nullptr;

// Qt's own words for a start without any usable platform plugin.
bool IsNoPlatform(const QString& text) {
  return text.contains(QLatin1String("no Qt platform plugin could be initialized"));
}

void HandOn(QtMessageHandler handler, const HeldMessage& m) {
  const QMessageLogContext context(m.file.isEmpty() ? nullptr : m.file.constData(), m.line,
                                   m.function.isEmpty() ? nullptr : m.function.constData(),
                                   m.category.isEmpty() ? nullptr : m.category.constData());
  handler(m.type, context, m.text);
}

void GuardHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  GuardState& state = *guardState;
  if (type == QtFatalMsg && IsNoPlatform(text)) {
    std::fputs(kNoDisplayMessage, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    if (state.runtime) state.runtime->Remove();
    // Qt is half made: nothing of it may run its clean-up now.
    ::_exit(1);
  }
  HeldMessage m{type, QByteArray(context.file), QByteArray(context.function),
                QByteArray(context.category), context.line, text};
  if (type == QtFatalMsg) {
    for (const HeldMessage& h : state.held) HandOn(state.previous, h);
    state.held.clear();
    HandOn(state.previous, m);  // which ends the process
    return;
  }
  state.held.push_back(std::move(m));
}

}  // namespace

TDisplayGuard::TDisplayGuard(TRuntimeFolder* runtime) {
  guardState = new GuardState;
  guardState->runtime = runtime;
  guardState->previous = qInstallMessageHandler(GuardHandler);
}

TDisplayGuard::~TDisplayGuard() {
  GuardState* state = guardState;
  qInstallMessageHandler(state->previous);
  guardState = nullptr;
  for (const HeldMessage& m : state->held) HandOn(state->previous, m);
  delete state;
}

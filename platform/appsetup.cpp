#include "platform/appsetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QSettings>
#include <QPointer>
#include <QSocketNotifier>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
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

// ---------------------------------------------------------------------------
// TSignalQuit

namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct SignalState {
  int pipe[2] = {-1, -1};  // the handler writes the signal's number here
  struct sigaction previous[3] {};
  bool installed[3] = {false, false, false};
  // A child of the application object, gone with it at the latest.
  QPointer<QSocketNotifier> notifier;
  int received = 0;
};

SignalState* signalState = nullptr;
volatile sig_atomic_t signalPipe = -1;

extern "C" void NoteSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  if (signalPipe >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(signalPipe, &number, 1);
  }
  errno = saved;
}

}  // namespace

TSignalQuit::TSignalQuit() {
  signalState = new SignalState;
  SignalState& state = *signalState;
  if (::pipe2(state.pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  signalPipe = state.pipe[1];
  for (int i = 0; i < 3; ++i) {
    struct sigaction now {};
    if (::sigaction(kQuitSignals[i], nullptr, &now) != 0) continue;
    if (now.sa_handler == SIG_IGN) continue;  // the caller's choice stays
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    state.installed[i] = ::sigaction(kQuitSignals[i], &action, &state.previous[i]) == 0;
  }
}

TSignalQuit::~TSignalQuit() {
  SignalState* state = signalState;
  for (int i = 0; i < 3; ++i)
    if (state->installed[i]) ::sigaction(kQuitSignals[i], &state->previous[i], nullptr);
  delete state->notifier.data();
  signalPipe = -1;
  for (const int fd : state->pipe)
    if (fd >= 0) ::close(fd);
  signalState = nullptr;
  delete state;
}

void TSignalQuit::Listen() {
  SignalState& state = *signalState;
  if (state.pipe[0] < 0 || state.notifier) return;
  state.notifier =
      new QSocketNotifier(state.pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(state.notifier.data(), &QSocketNotifier::activated, [] {
    SignalState& s = *signalState;
    unsigned char number = 0;
    while (::read(s.pipe[0], &number, 1) == 1)
      if (s.received == 0) s.received = number;
    // Every loop ends, a dialog's too.
    if (s.received != 0) QCoreApplication::exit(0);
  });
}

int TSignalQuit::Received() const { return signalState->received; }

void TSignalQuit::EndBySignal(int signal) {
  std::fflush(nullptr);
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached
}

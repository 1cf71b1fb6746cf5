#include "platform/thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

#include "engine/number/extended.h"

namespace {

// Posts `f` to the event queue of the application object, that is, to the
// user-interface thread.
void PostToUserInterface(std::function<void()> f) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

int CurrentNice() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return errno == 0 ? nice : 0;
}

}  // namespace

TThread::TThread()
    : creatorNice_(CurrentNice()), handOff_(PostToUserInterface, handOffSpins) {}

TThread::~TThread() {
  if (thread_.joinable()) {
    Terminate();
    CancelSynchronize();
    thread_.join();
  }
}

void TThread::Start() {
  if (!thread_.joinable() && !finished_.load()) thread_ = std::thread([this] { Body(); });
}

void TThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TThread::SetPriority(TThreadPriority priority) {
  switch (priority) {
    case TThreadPriority::tpNormal:
      // Linux keeps a nice value per thread; a new thread inherits its
      // creator's, so this only undoes a change made since.
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), creatorNice_);
      break;
  }
}

void TThread::Body() {
  SetExtendedPrecisionMode();
  Execute();
  DoTerminate();
  finished_.store(true);
}

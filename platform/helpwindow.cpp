/*
 * Shows the help book in a single reusable window and falls back to a help file on disk when the
 * book's contents page cannot be read. The help command enters at ShowHelpContents, which tries
 * ShowHelpBook; that checks the page, creates or reuses the window, sets its contents page and
 * brings it to the front. Two function-local statics carry the state between calls: the URL of the
 * contents page and a guarded pointer to the window.
 */
#include "platform/helpwindow.h"

#include <QFile>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "platform/errortext.h"
#include "platform/font.h"
#include "platform/helpengine.h"
#include "platform/text.h"

namespace {

QUrl& CurrentContents() {
  static QUrl contents(QString::fromLatin1(kHelpBookContents));
  return contents;
}

// The QPointer becomes null by itself when the window is destroyed, for instance along with its
// owner, so a later call finds no window instead of a dangling pointer.
QPointer<THelpWindow>& TheWindow() {
  static QPointer<THelpWindow> window;
  return window;
}

// True when the page behind `url` can be read and is not empty.
bool CanLoad(const QUrl& url) {
  const QString path = HelpBookPath(url);
  if (path.isEmpty()) return false;
  QFile file(path);
  // An empty file opens without error, so one byte is read to tell it from a page with content.
  return file.open(QIODevice::ReadOnly) && !file.read(1).isEmpty();
}

QToolButton* ToolButton(QWidget* parent, const char* text, const QKeySequence& key) {
  auto* button = new QToolButton(parent);
  button->setText(ToQString(text));
  button->setShortcut(key);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return button;
}

}  // namespace

QUrl HelpBookContents() { return CurrentContents(); }

ScopedHelpBookContents::ScopedHelpBookContents(const QUrl& contents)
    : previous_(std::exchange(CurrentContents(), contents)) {}
ScopedHelpBookContents::~ScopedHelpBookContents() { CurrentContents() = previous_; }

QString HelpBookPath(const QUrl& url) {
  if (url.scheme() == QLatin1String("qrc")) return QLatin1Char(':') + url.path();
  if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

THelpWindow::THelpWindow(QWidget* owner)
    : QWidget(owner, Qt::Window),
      browser_(new QTextBrowser(this)),
      back_(ToolButton(this, "戻る", QKeySequence(Qt::ALT | Qt::Key_Left))),
      forward_(ToolButton(this, "進む", QKeySequence(Qt::ALT | Qt::Key_Right))),
      home_(ToolButton(this, "目次", QKeySequence(Qt::ALT | Qt::Key_Home))) {
  setWindowTitle(ToQString(kHelpWindowTitle));
  setObjectName(QStringLiteral("HelpWindow"));
  browser_->setObjectName(QStringLiteral("HelpBrowser"));
  // Every link of the book is a page of the book; nothing is handed out.
  browser_->setOpenExternalLinks(false);
  QFont font = WindowFont();
  font.setPixelSize(15);
  browser_->setFont(font);

  auto* tools = new QHBoxLayout;
  tools->setContentsMargins(4, 4, 4, 0);
  tools->addWidget(back_);
  tools->addWidget(forward_);
  tools->addWidget(home_);
  tools->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addLayout(tools);
  layout->addWidget(browser_, 1);

  // There is no history yet, so both start disabled; from here on the browser's two availability
  // signals switch them.
  back_->setEnabled(false);
  forward_->setEnabled(false);
  connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
  connect(home_, &QToolButton::clicked, browser_, &QTextBrowser::home);
  connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, &QWidget::close);

  resize(kHelpWindowWidth, kHelpWindowHeight);
}

void THelpWindow::SetContents(const QUrl& contents) {
  if (contents_ != contents) {
    contents_ = contents;
    // The first page of the history is the contents page, where the
    // contents button leads.
    browser_->setSource(contents);
    // Clearing drops the pages visited earlier but keeps the current one, so it has to follow
    // setSource for the new page to become the first.
    browser_->clearHistory();
    return;
  }
  // The contents page is the same as before: the browser only returns to it, and the history
  // stays, so the back button still leads to the page last read.
  if (browser_->source() != contents) browser_->setSource(contents);
}

QPoint PlaceOver(const QRect& owner, const QSize& size, const QRect& available) {
  QPoint at = owner.topLeft() + QPoint((owner.width() - size.width()) / 2,
                                       (owner.height() - size.height()) / 2);
  // QRect::right() is left + width - 1, hence the + 1: an area 1920 wide from 0 has right() 1919,
  // and a window 800 wide may start at 1120 at most.
  if (at.x() + size.width() > available.right() + 1) at.rx() = available.right() + 1 - size.width();
  if (at.y() + size.height() > available.bottom() + 1)
    at.ry() = available.bottom() + 1 - size.height();
  // The left and top limits come last so that they win when the window is larger than the area and
  // the step above has pushed it past them.
  at.rx() = std::max(at.x(), available.left());
  at.ry() = std::max(at.y(), available.top());
  return at;
}

THelpWindow* HelpWindow() { return TheWindow().data(); }

bool ShowHelpBook(QWidget* owner) {
  const QUrl contents = HelpBookContents();
  if (!CanLoad(contents)) return false;
  QPointer<THelpWindow>& window = TheWindow();
  // A window cannot serve a different owner here, so it is deleted; that also clears the QPointer,
  // and the next test then creates a new window.
  if (window && window->parentWidget() != owner) delete window.data();
  if (!window) {
    window = new THelpWindow(owner);
    if (owner) {
      QWidget* main = owner->window();
      const QScreen* screen = main->screen();
      const QRect available = screen ? screen->availableGeometry() : main->frameGeometry();
      window->move(PlaceOver(main->frameGeometry(), window->size(), available));
    }
  }
  window->SetContents(contents);
  if (window->isMinimized()) window->showNormal();
  window->show();
  window->raise();
  window->activateWindow();
  return true;
}

bool ShowHelpContents(const QString& fileName, QWidget* owner) {
  if (fileName == ToQString(kHelpFileName) && ShowHelpBook(owner)) return true;
  return ShowHelpContents(fileName);
}

// The help window: the program's help book (HTML pages built into the
// program as a Qt resource) shown in a browser window of its own, with
// links between its pages, back and forward, and its pictures.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>

class QTextBrowser;
class QToolButton;

inline constexpr const char* kHelpWindowTitle = "ソラピカ ヘルプ";

// The contents page of the built-in book.
inline constexpr const char* kHelpBookContents = "qrc:/help/index.html";

// The smallest size of the help window when it first opens.
inline constexpr int kHelpWindowMinWidth = 640;
inline constexpr int kHelpWindowMinHeight = 480;
// Its size when it first opens.
inline constexpr int kHelpWindowWidth = 800;
inline constexpr int kHelpWindowHeight = 600;

// Where a window of `size` opens over its owner's frame `owner`: centred on
// it, then moved as little as needed to lie within `available` (the screen's
// free area), and at its top-left corner where it is larger than that.
// Returns the top-left corner of the new window's frame.
QPoint PlaceOver(const QRect& owner, const QSize& size, const QRect& available);

// The contents page shown by the help command: kHelpBookContents unless a
// ScopedHelpBookContents is in place.
QUrl HelpBookContents();

// Puts another contents page in place for its lifetime (tests: a page that
// does not exist stands for a book that cannot be loaded).
class ScopedHelpBookContents {
 public:
  explicit ScopedHelpBookContents(const QUrl& contents);
  ~ScopedHelpBookContents();
  ScopedHelpBookContents(const ScopedHelpBookContents&) = delete;
  ScopedHelpBookContents& operator=(const ScopedHelpBookContents&) = delete;

 private:
  QUrl previous_;
};

// The local path of a "qrc:" URL (":/help/index.html"), or the local file of
// a "file:" URL; empty for any other URL.
QString HelpBookPath(const QUrl& url);

// The help window: a tool row (back, forward, contents) above a browser.
// Escape closes it; closing only hides it, so that it keeps its page
// history for the next time.
class THelpWindow : public QWidget {
  Q_OBJECT

 public:
  // A top-level window owned by `owner` (it goes when the owner goes).
  explicit THelpWindow(QWidget* owner);

  // Shows `contents` and makes it the page of the contents button.
  void SetContents(const QUrl& contents);
  QUrl Contents() const { return contents_; }

  QTextBrowser* Browser() const { return browser_; }
  QToolButton* BackButton() const { return back_; }
  QToolButton* ForwardButton() const { return forward_; }
  QToolButton* ContentsButton() const { return home_; }

 private:
  QTextBrowser* browser_;
  QToolButton* back_;
  QToolButton* forward_;
  QToolButton* home_;
  QUrl contents_;
};

// The one help window, or nullptr while none has been opened (or its owner
// has gone).
THelpWindow* HelpWindow();

// Opens the help window on behalf of `owner` at the book's contents page and
// brings it to the front: the first call creates the window, placed over the
// owner's window (PlaceOver), every later one shows the same window again
// where the user left it. Returns false, and opens nothing, when
// the contents page cannot be read.
bool ShowHelpBook(QWidget* owner);

// The help engine's stand-in, asked for the contents of the help file
// `fileName` (a bare name) on behalf of `owner`: the built-in book for the
// program's help file (kHelpFileName); when that cannot be loaded, or for
// any other name, a file of that name beside the program handed to the
// desktop's viewer (ShowHelpContents of platform/helpengine.h). Returns
// whether anything was shown; the caller tells the user otherwise.
bool ShowHelpContents(const QString& fileName, QWidget* owner);

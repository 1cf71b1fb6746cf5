#include "platform/controls.h"

#include <QMetaObject>
#include <algorithm>

#include "platform/text.h"

void Place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(left, top, width, height);
}

// ---------------------------------------------------------------------------
// Keys

bool KeyTypesText(Qt::KeyboardModifiers modifiers) {
  const Qt::KeyboardModifiers held =
      modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  return held == Qt::NoModifier || held == (Qt::ControlModifier | Qt::AltModifier);
}

TCommandKey::TCommandKey(QKeyEvent* e) : original_(e) {
  if (e->text().isEmpty() || KeyTypesText(e->modifiers())) return;
  copy_.emplace(e->type(), e->key(), e->modifiers(), e->nativeScanCode(), e->nativeVirtualKey(),
                e->nativeModifiers(), QString(), e->isAutoRepeat(), e->count(), e->device());
  copy_->setTimestamp(e->timestamp());
  copy_->setAccepted(e->isAccepted());
}

TCommandKey::~TCommandKey() {
  if (copy_) original_->setAccepted(copy_->isAccepted());
}

bool IsFieldCtrlLetter(const QKeyEvent* e) {
  const Qt::KeyboardModifiers held =
      e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  return held == Qt::ControlModifier && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z;
}

bool FieldTakesCtrlLetter(const QKeyEvent* e) {
  if (!IsFieldCtrlLetter(e) || (e->modifiers() & Qt::ShiftModifier)) return false;
  switch (e->key()) {
    case Qt::Key_C:
    case Qt::Key_X:
    case Qt::Key_V:
    case Qt::Key_Z:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// TEdit

// Keeps an edit of the user within the limit, or within the length of a
// longer text that the program set. An edit that goes beyond it is refused
// (Qt then takes it back); when some of the characters that it inserted
// (typed, pasted, dropped) fit, the edit is noted, and TEdit makes it again
// with the first characters that fit once Qt is done with the event (or,
// for an edit from outside the field's events, right after it), as an
// ordinary insertion that Undo takes back. Shortening stays possible.
class TEdit::LengthLimit : public QValidator {
 public:
  explicit LengthLimit(TEdit& edit) : QValidator(&edit), edit_(edit) {}
  State validate(QString& input, int& pos) const override {
    const qsizetype limit = edit_.maxLength_;
    // text() already holds the edited text here; the text before the edit
    // is the one last reported by textChanged.
    const QString& before = edit_.acceptedText_;
    const qsizetype allowed = std::max(limit, before.size());
    if (limit == 0 || input.size() <= allowed) return Acceptable;
    // The edit put new characters before the cursor; what follows the
    // cursor is the old text's end. Cut at the end of the insertion, the
    // text keeps the same length however the old and new characters align.
    const qsizetype tail = std::clamp<qsizetype>(input.size() - pos, 0, before.size());
    if (input.left(allowed - tail) + input.right(tail) != before) {
      edit_.refused_ = Refused{input, pos};
      // An edit made outside the field's own events (Paste in its context
      // menu) is made again once the menu's event is done.
      QMetaObject::invokeMethod(&edit_, &TEdit::InsertWhatFits, Qt::QueuedConnection);
    }
    return Invalid;
  }

 private:
  TEdit& edit_;
};

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new LengthLimit(*this));
  connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { acceptedText_ = t; });
}

bool TEdit::event(QEvent* e) {
  if (e->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(e);
    if (IsFieldCtrlLetter(key) && !FieldTakesCtrlLetter(key)) {
      // Not the field's: a shortcut of the window may have it.
      e->ignore();
      return true;
    }
  }
  const bool handled = QLineEdit::event(e);
  InsertWhatFits();
  return handled;
}

void TEdit::InsertWhatFits() {
  if (!refused_) return;
  const Refused r = std::move(*refused_);
  refused_.reset();
  // Qt has taken the edit back: the text, the cursor and the selection that
  // the edit replaced are as they were before it.
  const QString now = text();
  const qsizetype start = hasSelectedText() ? selectionStart() : cursorPosition();
  const qsizetype replaced = hasSelectedText() ? selectedText().size() : 0;
  const qsizetype tail = r.input.size() - r.pos;
  if (start > r.pos || tail < 0 || start + replaced + tail != now.size() ||
      r.input.left(start) != now.left(start) || r.input.right(tail) != now.right(tail))
    return;  // not the edit that was refused
  const qsizetype room = std::max<qsizetype>(maxLength_, now.size()) - (now.size() - replaced);
  const QString fits = r.input.mid(start, r.pos - start).left(room);
  if (!fits.isEmpty()) insert(fits);
}

void TEdit::keyPressEvent(QKeyEvent* e) {
  if (IsFieldCtrlLetter(e) && !FieldTakesCtrlLetter(e)) {
    e->ignore();
    return;
  }
  TCommandKey key(e);
  QLineEdit::keyPressEvent(key.Event());
}

std::string TEdit::Text() const { return FromQString(text()); }

void TEdit::SetText(std::string_view text) {
  const QString t = ToQString(text);
  acceptedText_ = t;  // before the validator sees it
  refused_.reset();
  setText(t);
  // setText leaves the cursor at the end and scrolls a long text there; the
  // field shows a text from its first character, as it shows a typed one
  // before the user moves along it.
  setCursorPosition(0);
}

void TEdit::SetMaxLength(int maxLength) { maxLength_ = maxLength < 0 ? 0 : maxLength; }

// ---------------------------------------------------------------------------
// TComboBox

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) { setEditable(false); }

void TComboBox::SetItems(const std::vector<std::string>& items) {
  clear();
  for (const std::string& item : items) addItem(ToQString(item));
  setCurrentIndex(-1);
}

void TComboBox::SetItemIndex(int index) {
  setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

void TComboBox::keyPressEvent(QKeyEvent* e) {
  TCommandKey key(e);
  QComboBox::keyPressEvent(key.Event());
}

// ---------------------------------------------------------------------------
// Captions

void TCheckBox::SetCaption(std::string_view caption) { setText(ToQString(caption)); }
std::string TCheckBox::Caption() const { return FromQString(text()); }

void TButton::SetCaption(std::string_view caption) { setText(ToQString(caption)); }
std::string TButton::Caption() const { return FromQString(text()); }

TLabelPanel::TLabelPanel(QWidget* parent, Alignment alignment) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setFrameShape(QFrame::NoFrame);
  setAlignment(Qt::AlignVCenter |
               (alignment == Alignment::kCenter ? Qt::AlignHCenter : Qt::AlignLeft));
}

void TLabelPanel::SetCaption(std::string_view caption) { setText(ToQString(caption)); }
std::string TLabelPanel::Caption() const { return FromQString(text()); }

TBorderPanel::TBorderPanel(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Box);
  setFrameShadow(QFrame::Plain);
  setLineWidth(1);
}

TMenuItem::TMenuItem(std::string_view caption, QObject* parent)
    : QAction(caption == kSeparatorCaption ? QString() : ToQString(caption), parent) {
  // A separator that carries text is drawn as a heading with that text.
  if (caption == kSeparatorCaption) setSeparator(true);
  connect(this, &QAction::triggered, this, [this](bool checked) {
    // Qt has already toggled a checkable item; put the mark back.
    if (isCheckable()) setChecked(!checked);
    emit Click();
  });
}

std::string TMenuItem::Caption() const {
  return isSeparator() ? std::string(kSeparatorCaption) : FromQString(text());
}

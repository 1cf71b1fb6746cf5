#include "platform/controls.h"

#include <algorithm>

#include "platform/text.h"

void Place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(left, top, width, height);
}

// ---------------------------------------------------------------------------
// TEdit

// Keeps an edit of the user within the limit, or within the length of a
// longer text that the program set: of the characters that an edit inserts
// (typed, pasted, dropped) only the first that fit are kept, and an edit of
// which nothing fits is refused. Shortening stays possible.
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
    // cursor is the old text's end. Whichever of equal characters counts as
    // inserted, cutting the insertion at its end gives the same text.
    const qsizetype tail = std::clamp<qsizetype>(input.size() - pos, 0, before.size());
    const qsizetype head = allowed - tail;
    QString kept = input.left(head) + input.right(tail);
    if (kept == before) return Invalid;
    input = std::move(kept);
    pos = static_cast<int>(head);
    return Acceptable;
  }

 private:
  TEdit& edit_;
};

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new LengthLimit(*this));
  connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { acceptedText_ = t; });
}

std::string TEdit::Text() const { return FromQString(text()); }

void TEdit::SetText(std::string_view text) {
  const QString t = ToQString(text);
  acceptedText_ = t;  // before the validator sees it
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

#include "platform/controls.h"

#include "platform/text.h"

void Place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(left, top, width, height);
}

// ---------------------------------------------------------------------------
// TEdit

// Refuses an edit that makes a text longer than the limit and longer than
// it was; shortening a long text stays possible.
class TEdit::LengthLimit : public QValidator {
 public:
  explicit LengthLimit(TEdit& edit) : QValidator(&edit), edit_(edit) {}
  State validate(QString& input, int& /*pos*/) const override {
    const int limit = edit_.maxLength_;
    // text() already holds the edited text here; the length before the
    // edit is the one last reported by textChanged.
    if (limit > 0 && input.size() > limit && input.size() > edit_.acceptedLength_) return Invalid;
    return Acceptable;
  }

 private:
  TEdit& edit_;
};

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new LengthLimit(*this));
  connect(this, &QLineEdit::textChanged, this,
          [this](const QString& t) { acceptedLength_ = static_cast<int>(t.size()); });
}

std::string TEdit::Text() const { return FromQString(text()); }

void TEdit::SetText(std::string_view text) {
  const QString t = ToQString(text);
  acceptedLength_ = static_cast<int>(t.size());  // before the validator sees it
  setText(t);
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
    : QAction(ToQString(caption), parent) {
  connect(this, &QAction::triggered, this, [this](bool checked) {
    // Qt has already toggled a checkable item; put the mark back.
    if (isCheckable()) setChecked(!checked);
    emit Click();
  });
}

std::string TMenuItem::Caption() const { return FromQString(text()); }

// The window's controls with the operations that the program performs on
// them. Texts are UTF-8; "&" in a caption marks the mnemonic letter.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using TObject = QObject;

// Places `w` at (left, top) of its parent with the given size, in pixels.
void Place(QWidget* w, int left, int top, int width, int height);

// Whether a key pressed with `modifiers` may type its character: alone, with
// Shift, or with Ctrl and Alt together (AltGr, as some keyboards report it).
// Alt, Ctrl or Meta held otherwise makes a command key (a mnemonic, a
// shortcut, an edit command), which never types. The keypad flag is ignored.
bool KeyTypesText(Qt::KeyboardModifiers modifiers);

// The key event as the control receives it: `e` itself, or, when its
// modifiers type nothing (KeyTypesText), a copy without its text, so that
// the key still works as a command but inserts or finds no character.
class TCommandKey {
 public:
  explicit TCommandKey(QKeyEvent* e);
  QKeyEvent* Event() { return copy_ ? &*copy_ : original_; }
  // Hands the copy's accepted state back to the original event.
  ~TCommandKey();
  TCommandKey(const TCommandKey&) = delete;
  TCommandKey& operator=(const TCommandKey&) = delete;

 private:
  QKeyEvent* original_;
  std::optional<QKeyEvent> copy_;
};

// A letter A..Z with Ctrl, with or without Shift, but without Alt (which
// with Ctrl is AltGr) or Meta.
bool IsFieldCtrlLetter(const QKeyEvent* e);
// Whether a field acts on such a key as an edit command of its own: only
// Ctrl+C, Ctrl+X, Ctrl+V and Ctrl+Z (copy, cut, paste, undo). Every other
// Ctrl letter does nothing in a field (Qt's own bindings such as Ctrl+U,
// Ctrl+K, Ctrl+D and Ctrl+A stay unused) and is left to the window's
// shortcuts.
bool FieldTakesCtrlLetter(const QKeyEvent* e);

// A single-line edit field.
class TEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TEdit(QWidget* parent = nullptr);

  std::string Text() const;
  // Sets the text in full, however long, and shows it from its first
  // character (the cursor before it).
  void SetText(std::string_view text);
  // The most characters the user can type or paste; 0 means no limit. A
  // paste keeps the first characters that fit, as typing does. Unlike
  // QLineEdit::setMaxLength, a longer text set by SetText is kept whole; the
  // user can then shorten it but not lengthen it.
  void SetMaxLength(int maxLength);
  int MaxLength() const { return maxLength_; }
  // Read-only: the text can be selected and copied, not changed.
  void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }

 protected:
  bool event(QEvent* e) override;
  // A key with Alt, Ctrl or Meta (but not AltGr) types no character; a
  // letter with Ctrl does nothing but the four edit commands.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  class LengthLimit;
  // Makes a refused edit again with what fits of it (see LengthLimit).
  void InsertWhatFits();

  struct Refused {
    QString input;  // the text that the edit would have made
    int pos;        // the cursor after it, at the end of what it inserted
  };
  int maxLength_ = 0;
  QString acceptedText_;  // the text as it was before the edit in progress
  std::optional<Refused> refused_;  // an edit that went beyond the limit
};

// A drop-down list of fixed items; the user can only pick one.
class TComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TComboBox(QWidget* parent = nullptr);
  void SetItems(const std::vector<std::string>& items);
  // -1 when no item is selected.
  int ItemIndex() const { return currentIndex(); }
  // An index outside the items leaves no item selected.
  void SetItemIndex(int index);

 protected:
  // A key with Alt, Ctrl or Meta (but not AltGr) selects no item by its
  // character.
  void keyPressEvent(QKeyEvent* e) override;
};

class TCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  explicit TCheckBox(QWidget* parent = nullptr) : QCheckBox(parent) {}
  bool Checked() const { return isChecked(); }
  void SetChecked(bool checked) { setChecked(checked); }
  void SetCaption(std::string_view caption);
  std::string Caption() const;
};

class TButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TButton(QWidget* parent = nullptr) : QPushButton(parent) {}
  void SetCaption(std::string_view caption);
  std::string Caption() const;
  void SetEnabled(bool enabled) { setEnabled(enabled); }
  bool Enabled() const { return isEnabled(); }
};

// A panel used as a label: no bevel, no border, the caption vertically
// centred and aligned left or centred.
class TLabelPanel : public QLabel {
  Q_OBJECT

 public:
  enum class Alignment { kLeft, kCenter };
  explicit TLabelPanel(QWidget* parent = nullptr, Alignment alignment = Alignment::kLeft);
  void SetCaption(std::string_view caption);
  std::string Caption() const;
};

// A flat panel with a single-line border and no caption.
class TBorderPanel : public QFrame {
  Q_OBJECT

 public:
  explicit TBorderPanel(QWidget* parent = nullptr);
};

// The caption that makes a menu item a separator line.
inline constexpr std::string_view kSeparatorCaption = "-";

// A menu item: a command, a check mark, a separator line (caption "-", drawn
// as a plain line without text), or (for an item of the menu bar) a menu of
// its own, which cannot be opened while the item is disabled.
// Choosing an item emits Click; it does not change the check mark by itself
// (the handler decides).
class TMenuItem : public QAction {
  Q_OBJECT

 public:
  explicit TMenuItem(std::string_view caption, QObject* parent = nullptr);
  void SetEnabled(bool enabled) { setEnabled(enabled); }
  bool Enabled() const { return isEnabled(); }
  bool Checked() const { return isChecked(); }
  void SetChecked(bool checked) { setChecked(checked); }
  std::string Caption() const;
 signals:
  void Click();
};

// Keys in the window's fields and lists: a key with Alt, Ctrl or Meta types
// no character (a mnemonic that no enabled control carries leaves the field
// as it was), AltGr reported as Ctrl+Alt still types, edit commands and
// mnemonics work as before, also while a drawing runs and after it, when the
// start/stop button's mnemonic has changed (offscreen platform, key events
// sent through the window as the platform sends them).
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>
#include <string>

#include "engine/number/numtext.h"
#include "engine/pipeline/renderworker.h"
#include "platform/controls.h"
#include "platform/thread.h"
#include "tests/ui/window_support.h"
#include "ui/form1.h"

namespace {

// A key pressed and released in the active window, delivered as a key
// from the platform is: shortcuts and mnemonics first, then the focused
// control.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QWidget* focus = QApplication::focusWidget();
  QVERIFY(focus);
  QTest::sendKeyEvent(QTest::Press, focus, key, text, modifiers);
  QTest::sendKeyEvent(QTest::Release, focus, key, text, modifiers);
}

// Runs the event loop until a timer of `ms` started now has fired: a timer
// started before with a shorter time (a mnemonic's delayed click) has fired
// first, however late the loop comes to them.
void Settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs `act` once, at the `n`-th hand-off of the worker to the user-interface
// thread; the worker waits for that hand-off meanwhile.
class AtHandOff : public QObject {
 public:
  AtHandOff(int n, std::function<void()> act) : n_(n), act_(std::move(act)) {
    qApp->installEventFilter(this);
  }
  ~AtHandOff() override { qApp->removeEventFilter(this); }
  bool done() const { return done_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::MetaCall && !done_ && ++seen_ == n_) {
      done_ = true;
      act_();
    }
    return false;
  }

 private:
  int n_;
  int seen_ = 0;
  bool done_ = false;
  std::function<void()> act_;
};

// The text of Ctrl and a letter as the platform reports it: the control
// character (Ctrl+C: U+0003).
QString CtrlText(char letter) { return QString(QChar(letter - 'A' + 1)); }

}  // namespace

Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

class KeysTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    SetDecimalSeparator(".");
    QApplication::setQuitOnLastWindowClosed(false);
    // Every hand-off is its own posted event.
    TThread::handOffSpins.burst = std::chrono::microseconds(0);
  }
  void init() {
    new TForm1;
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
  }
  void cleanup() {
    delete Form1;
    QCoreApplication::processEvents();
  }

  void whichModifiersType_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("types");
    QTest::newRow("none") << Qt::KeyboardModifiers() << true;
    QTest::newRow("Shift") << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    QTest::newRow("keypad") << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
    QTest::newRow("Ctrl+Alt (AltGr)") << (Qt::ControlModifier | Qt::AltModifier) << true;
    QTest::newRow("Ctrl+Alt+Shift (AltGr)")
        << (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier) << true;
    QTest::newRow("Alt") << Qt::KeyboardModifiers(Qt::AltModifier) << false;
    QTest::newRow("Alt+Shift") << (Qt::AltModifier | Qt::ShiftModifier) << false;
    QTest::newRow("Alt+keypad") << (Qt::AltModifier | Qt::KeypadModifier) << false;
    QTest::newRow("Ctrl") << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    QTest::newRow("Ctrl+Shift") << (Qt::ControlModifier | Qt::ShiftModifier) << false;
    QTest::newRow("Meta") << Qt::KeyboardModifiers(Qt::MetaModifier) << false;
    QTest::newRow("Alt+Meta") << (Qt::AltModifier | Qt::MetaModifier) << false;
    QTest::newRow("Ctrl+Alt+Meta")
        << (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) << false;
  }
  void whichModifiersType() {
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, types);
    QCOMPARE(KeyTypesText(modifiers), types);
  }

  // The field 範囲 holds 0.4 with the cursor at its end; one key is pressed.
  void keyInAField_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    QTest::newRow("c") << Qt::Key_C << Qt::KeyboardModifiers() << "c" << "0.4c";
    QTest::newRow("Shift+E") << Qt::Key_E << Qt::KeyboardModifiers(Qt::ShiftModifier) << "E"
                             << "0.4E";
    // 中 止(&C) is not showing: no control carries C.
    QTest::newRow("Alt+C, no drawing") << Qt::Key_C << alt << "c" << "0.4";
    // 読込(&R) is disabled until slot 1 is stored.
    QTest::newRow("Alt+R, recall disabled") << Qt::Key_R << alt << "r" << "0.4";
    QTest::newRow("Alt+Z, no mnemonic") << Qt::Key_Z << alt << "z" << "0.4";
    QTest::newRow("Alt+Shift+Z") << Qt::Key_Z << (alt | Qt::ShiftModifier) << "Z" << "0.4";
    QTest::newRow("Alt+5") << Qt::Key_5 << alt << "5" << "0.4";
    QTest::newRow("Alt+period") << Qt::Key_Period << alt << "." << "0.4";
    QTest::newRow("Ctrl+Q") << Qt::Key_Q << ctrl << "q" << "0.4";
    QTest::newRow("Ctrl+Shift+Q") << Qt::Key_Q << (ctrl | Qt::ShiftModifier) << "Q" << "0.4";
    QTest::newRow("Meta+Q") << Qt::Key_Q << Qt::KeyboardModifiers(Qt::MetaModifier) << "q"
                            << "0.4";
    // AltGr, as keyboards that report it as Ctrl+Alt do (a German Q, 7, E).
    QTest::newRow("AltGr+Q as Ctrl+Alt") << Qt::Key_At << (ctrl | alt) << "@" << "0.4@";
    QTest::newRow("AltGr+7 as Ctrl+Alt") << Qt::Key_BraceLeft << (ctrl | alt) << "{" << "0.4{";
    QTest::newRow("AltGr+E as Ctrl+Alt") << Qt::Key_E << (ctrl | alt) << QString(QChar(0x20AC))
                                         << QString("0.4") + QChar(0x20AC);
  }
  void keyInAField() {
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, after);
    Form1->rangeF->SetText("0.4");
    Form1->rangeF->setFocus();
    Form1->rangeF->end(false);
    Press(key, modifiers, text);
    QCOMPARE(Form1->rangeF->text(), after);
    // No key of the table is a command of the window.
    QVERIFY(!drawing.load());
    QCOMPARE(Form1->Button1->Caption(), std::string(kStartCaption));
  }

  // Edit commands are keys with Ctrl and still work.
  void editCommandsWork() {
    Form1->rangeF->SetText("0.4");
    Form1->rangeF->setFocus();
    Form1->rangeF->selectAll();
    Press(Qt::Key_X, Qt::ControlModifier, CtrlText('X'));
    QCOMPARE(Form1->rangeF->text(), QString());
    Press(Qt::Key_Z, Qt::ControlModifier, CtrlText('Z'));
    QCOMPARE(Form1->rangeF->text(), QStringLiteral("0.4"));
  }

  // Ctrl and each letter in the field 範囲, which holds 12.345: "6" typed
  // after "12" (an edit that Undo takes back), then ".3" selected; the
  // clipboard holds "9". Only C, X, V and Z act; every other letter leaves
  // the text, the selection, the cursor and the clipboard as they were.
  void ctrlLettersInAField_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("selectionKept");
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    for (char c = 'A'; c <= 'Z'; ++c) {
      const auto key = static_cast<Qt::Key>(Qt::Key_A + (c - 'A'));
      QString after = "126.345", clipboard = "9";
      bool kept = true;
      if (c == 'C') clipboard = ".3";
      if (c == 'X') after = "12645", clipboard = ".3", kept = false;
      if (c == 'V') after = "126945", kept = false;
      if (c == 'Z') after = "12.345", kept = false;
      QTest::newRow(qPrintable(QStringLiteral("Ctrl+%1").arg(c)))
          << key << ctrl << after << clipboard << kept;
    }
    // With Shift too: Qt's redo (Ctrl+Shift+Z) and its other bindings.
    for (const char c : {'Z', 'U', 'K', 'D', 'A', 'V'}) {
      const auto key = static_cast<Qt::Key>(Qt::Key_A + (c - 'A'));
      QTest::newRow(qPrintable(QStringLiteral("Ctrl+Shift+%1").arg(c)))
          << key << (ctrl | Qt::ShiftModifier) << QStringLiteral("126.345") << QStringLiteral("9")
          << true;
    }
  }
  void ctrlLettersInAField() {
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, after);
    QFETCH(QString, clipboard);
    QFETCH(bool, selectionKept);
    TEdit* field = Form1->rangeF;
    field->SetText("12.345");
    field->setFocus();
    field->setCursorPosition(2);
    Press(Qt::Key_6, Qt::NoModifier, QStringLiteral("6"));
    QCOMPARE(field->text(), QStringLiteral("126.345"));
    field->setSelection(3, 2);
    QCOMPARE(field->selectedText(), QStringLiteral(".3"));
    QGuiApplication::clipboard()->setText(QStringLiteral("9"));
    Press(key, modifiers, CtrlText(static_cast<char>('A' + (key - Qt::Key_A))));
    QCOMPARE(field->text(), after);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    if (selectionKept) {
      QCOMPARE(field->selectedText(), QStringLiteral(".3"));
      QCOMPARE(field->cursorPosition(), 5);
    }
    // No Ctrl letter is a command of the window.
    QVERIFY(!drawing.load());
    QCOMPARE(Form1->Button1->Caption(), std::string(kStartCaption));
  }

  // A Ctrl letter that a field does not use goes to a shortcut of the
  // window that has it; the four edit commands stay the field's.
  void ctrlLettersTheFieldDoesNotUseReachTheWindowsShortcuts() {
    Form1->rangeF->SetText("0.4");
    Form1->rangeF->setFocus();
    std::map<char, int> fired;
    for (char c = 'A'; c <= 'Z'; ++c) {
      auto* action = new QAction(Form1);
      action->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_A + (c - 'A'))));
      action->setShortcutContext(Qt::WindowShortcut);
      Form1->addAction(action);
      connect(action, &QAction::triggered, this, [&fired, c] { ++fired[c]; });
    }
    for (char c = 'A'; c <= 'Z'; ++c) {
      Press(static_cast<Qt::Key>(Qt::Key_A + (c - 'A')), Qt::ControlModifier, CtrlText(c));
      const bool fieldsOwn = c == 'C' || c == 'X' || c == 'V' || c == 'Z';
      QVERIFY2(fired[c] == (fieldsOwn ? 0 : 1), qPrintable(QStringLiteral("Ctrl+%1").arg(c)));
    }
    QCOMPARE(Form1->rangeF->text(), QStringLiteral("0.4"));
  }

  // In a drop-down list a typed character selects the next item that begins
  // with it; with Alt it selects nothing.
  void keyInAList_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("after");
    QTest::newRow("x") << Qt::KeyboardModifiers() << 3;
    QTest::newRow("Alt+X") << Qt::KeyboardModifiers(Qt::AltModifier) << 2;
    QTest::newRow("Ctrl+X") << Qt::KeyboardModifiers(Qt::ControlModifier) << 2;
  }
  void keyInAList() {
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, after);
    QCOMPARE(Form1->ComboBox2->ItemIndex(), 2);
    Form1->ComboBox2->setFocus();
    Press(Qt::Key_X, modifiers, QStringLiteral("x"));
    QCOMPARE(Form1->ComboBox2->ItemIndex(), after);
  }

  // A mnemonic of an enabled control works (the button is clicked a moment
  // later, as a mnemonic does).
  void mnemonicsWork() {
    Form1->rangeF->SetText("0.4");
    Form1->rangeF->setFocus();
    Form1->rangeF->end(false);
    Press(Qt::Key_M, Qt::AltModifier, QStringLiteral("m"));  // 設定記憶(&M)
    QTRY_VERIFY_WITH_TIMEOUT(Form1->R1B->Enabled(), 60000);
    QCOMPARE(Form1->rangeF->text(), QStringLiteral("0.4"));
    Press(Qt::Key_R, Qt::AltModifier, QStringLiteral("r"));  // 読込(&R), now enabled
    QTRY_COMPARE_WITH_TIMEOUT(Form1->rangeF->text(), QStringLiteral("2.5"), 60000);  // slot 1 recalled
    QVERIFY(ProcessEventsUntil(DrawingEnded));                   // and drawn
    QCOMPARE(CountAt(399, 399), 3);
  }

  // While a drawing runs the button reads 中 止(&C): Alt+G is no mnemonic
  // then and types nothing, Alt+C stops; once the drawing has ended, Alt+C
  // is no mnemonic and types nothing.
  void keysDuringAndAfterADrawing() {
    Form1->rangeF->setFocus();
    Form1->rangeF->end(false);
    int clicks = 0;
    connect(Form1->Button1, &QPushButton::clicked, this, [&] { ++clicks; });
    // Longer than a mnemonic's click takes.
    const int settle = 300;
    QString duringG, duringC;
    int clicksAfterG = -1;
    bool stoppedByC = false;
    AtHandOff at(20, [&] {
      QCOMPARE(Form1->Button1->Caption(), std::string(kStopCaption));
      Press(Qt::Key_G, Qt::AltModifier, QStringLiteral("g"));
      Settle(settle);  // the worker waits for this hand-off meanwhile
      duringG = Form1->rangeF->text();
      clicksAfterG = clicks;
      Press(Qt::Key_C, Qt::AltModifier, QStringLiteral("c"));
      QTRY_COMPARE_WITH_TIMEOUT(clicks, 2, 60000);
      duringC = Form1->rangeF->text();
      stoppedByC = !drawing.load();
    });
    Press(Qt::Key_G, Qt::AltModifier, QStringLiteral("g"));  // 開 始(&G)
    QVERIFY(ProcessEventsUntil([&] { return at.done() && DrawingEnded(); }));
    QCOMPARE(clicksAfterG, 1);
    QCOMPARE(duringG, QStringLiteral("2.5"));
    QCOMPARE(duringC, QStringLiteral("2.5"));
    QVERIFY(stoppedByC);
    QCOMPARE(clicks, 2);
    QCOMPARE(CountAt(0, 399), kNotComputed);  // stopped before the top row

    // After the end: the button reads 開 始(&G) again.
    Press(Qt::Key_C, Qt::AltModifier, QStringLiteral("c"));
    Settle(settle);
    QCOMPARE(Form1->rangeF->text(), QStringLiteral("2.5"));
    QVERIFY(!drawing.load());
    QCOMPARE(clicks, 2);
  }
};

QTEST_MAIN(KeysTest)
#include "keys_test.moc"

// Start and stop in the window: whole drawings against the engine and the
// colour rule, the caption and the File menu while a drawing runs, a stop
// after row k, a stop and a start within one row, the input error, and
// closing the window mid-drawing (offscreen platform, real worker).
#include <QApplication>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "engine/rule/color.h"
#include "engine/rule/drawparam.h"
#include "engine/rule/escape.h"
#include "engine/number/extended.h"
#include "engine/number/numtext.h"
#include "engine/view/panel.h"
#include "engine/pipeline/renderworker.h"
#include "platform/dialogs.h"
#include "tests/support/scripteddialogs.h"
#include "platform/picturefile.h"
#include "platform/thread.h"
#include "tests/ui/window_support.h"
#include "ui/drawing.h"
#include "ui/form1.h"
#include "ui/settingpanel.h"
#include "tests/support/ext_literal.h"

namespace {

// The view as the panel's texts.
struct View {
  const char* kaisiR;
  const char* kaisiI;
  const char* range;
  int kind = 0;  // ComboBox1
  bool hanten = false;
  int kyoukai = 1;
};

const View kDefault{"-2", "-1.25", "2.5"};
const View kAllInside{"-0.25", "-0.0625", "0.125"};  // every count 600
const View kJulia{"-2", "-1.25", "2.5", 1};
const View kInvertedNarrow{"-2", "-1.25", "2.5", 0, true, 0};
const View kZoomed{"-1.375", "-0.625", "1.25"};

void ShowView(const View& v) {
  Form1->kaisiRF->SetText(v.kaisiR);
  Form1->kaisiIF->SetText(v.kaisiI);
  Form1->rangeF->SetText(v.range);
  Form1->ComboBox1->SetItemIndex(v.kind);
  Form1->hantenC->SetChecked(v.hanten);
  Form1->kyoukaiM->SetItemIndex(v.kyoukai);
}

// The state of the window before each hand-off of the worker is carried out
// (each is one queued call to the application object).
struct Sample {
  std::string caption;
  bool fileMenu = false;
  int bottomLines = 0;  // painted lines counted upwards from the bottom line
  int paintedLines = 0; // painted lines anywhere
};

class HandOffWatcher : public QObject {
 public:
  HandOffWatcher() { qApp->installEventFilter(this); }
  ~HandOffWatcher() override { qApp->removeEventFilter(this); }

  std::vector<Sample> samples;
  std::function<void(const Sample&)> onHandOff;
  // Once set, the hand-offs are held back, as when the user-interface
  // thread no longer runs them (the window is being closed).
  bool hold = false;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::MetaCall && Form1) {
      if (hold) return true;
      samples.push_back(Take());
      if (onHandOff) onHandOff(samples.back());
      return hold;
    }
    return false;
  }

  static Sample Take() {
    Sample s;
    s.caption = Form1->Button1->Caption();
    s.fileMenu = Form1->K1->Enabled();
    if (!Form1->screen->HasPicture()) return s;
    const QImage& p = Form1->screen->Picture();
    bool bottom = true;
    for (int y = kPictureSize - 1; y >= 0; --y) {
      const bool painted = !Black(p.pixel(0, y)) || !Black(p.pixel(200, y));
      if (painted) ++s.paintedLines;
      if (painted && bottom) ++s.bottomLines;
      if (!painted) bottom = false;
    }
    return s;
  }
};

void ClickButton1() { QTest::mouseClick(Form1->Button1, Qt::LeftButton); }

}  // namespace

class DrawingTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    SetDecimalSeparator(".");
    QApplication::setQuitOnLastWindowClosed(false);
    // These tests watch every hand-off as its own posted event.
    TThread::handOffSpins.burst = std::chrono::microseconds(0);
  }
  void init() {
    new TForm1;
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
  }
  void cleanup() {
    delete Form1;
    QCoreApplication::processEvents();  // queued hand-offs, now without effect
  }

  void wholeDrawing_data() {
    QTest::addColumn<int>("view");
    QTest::newRow("default view") << 0;
    QTest::newRow("every count 600") << 1;
    QTest::newRow("Julia set") << 2;
    QTest::newRow("inverted, boundary 31") << 3;
  }
  void wholeDrawing() {
    QFETCH(int, view);
    const View views[] = {kDefault, kAllInside, kJulia, kInvertedNarrow};
    ShowView(views[view]);
    HandOffWatcher watcher;

    ClickButton1();
    QVERIFY(drawing.load());
    QVERIFY(ProcessEventsUntil(DrawingEnded));

    // The counts are the engine's, and every pixel follows the colour rule.
    const std::vector<std::int32_t> expected = ExpectedCounts();
    for (int x = 0; x < kPictureSize; ++x)
      for (int r = 0; r < kPictureSize; ++r)
        if (CountAt(x, r) != expected[x * kPictureSize + r])
          QFAIL(qPrintable(QStringLiteral("count at %1, %2").arg(x).arg(r)));
    const QImage& picture = Form1->screen->Picture();
    QCOMPARE(picture.size(), QSize(400, 400));
    for (int y = 0; y < kPictureSize; ++y)
      for (int x = 0; x < kPictureSize; ++x)
        if (picture.pixel(x, y) != PackedToRgb(CountColor(CountAt(x, 399 - y), drawParam)))
          QFAIL(qPrintable(QStringLiteral("pixel %1, %2").arg(x).arg(y)));
    if (view == 1) QCOMPARE(CountAt(123, 321), 600);

    // While it ran: the stop caption and a disabled File menu before every
    // row after the first, and the picture growing up from the bottom line.
    int during = 0;
    for (const Sample& s : watcher.samples) {
      QCOMPARE(s.paintedLines, s.bottomLines);
      if (s.bottomLines >= 1 && s.bottomLines < kPictureSize) {
        ++during;
        QCOMPARE(s.caption, std::string(kStopCaption));
        QVERIFY(!s.fileMenu);
      }
    }
    QVERIFY(during >= kPictureSize - 1);
    // And both restored after.
    QCOMPARE(Form1->Button1->Caption(), std::string("開 始(&G)"));
    QVERIFY(Form1->K1->Enabled());
    QVERIFY(!drawing.load());
  }

  void mnemonicsStartAndStop() {
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    HandOffWatcher watcher;
    bool stopped = false;
    watcher.onHandOff = [&](const Sample& s) {
      if (stopped || s.bottomLines != 10) return;
      stopped = true;
      QCOMPARE(s.caption, std::string("中 止(&C)"));
      // A mnemonic clicks its button a moment later; the worker waits for
      // row 10 meanwhile.
      QTest::keyClick(Form1, Qt::Key_C, Qt::AltModifier);
      QTRY_VERIFY_WITH_TIMEOUT(!drawing.load(), 60000);
    };
    int clicks = 0;
    connect(Form1->Button1, &QPushButton::clicked, this, [&] { ++clicks; });
    Form1->kaisiRF->setFocus();
    QTest::keyClick(Form1, Qt::Key_G, Qt::AltModifier);
    QVERIFY(ProcessEventsUntil([&] { return clicks == 2 && DrawingEnded(); }));
    QVERIFY(stopped);
    QVERIFY(CountAt(0, 10) != kNotComputed);
    QCOMPARE(CountAt(0, 11), kNotComputed);
  }

  void secondDrawingIsWhole() {
    ClickButton1();
    QVERIFY(ProcessEventsUntil(DrawingEnded));
    ShowView(kZoomed);
    ClickButton1();
    QVERIFY(ProcessEventsUntil(DrawingEnded));
    QCOMPARE(settei.range, 1.25_x);
    const std::vector<std::int32_t> expected = ExpectedCounts();
    for (int x = 0; x < kPictureSize; x += 7)
      for (int r = 0; r < kPictureSize; ++r) QCOMPARE(CountAt(x, r), expected[x * 400 + r]);
  }

  void stopAfterRow_data() {
    QTest::addColumn<int>("k");
    QTest::newRow("row 0") << 0;
    QTest::newRow("row 1") << 1;
    QTest::newRow("row 150") << 150;
    QTest::newRow("row 398") << 398;
    QTest::newRow("the last row") << 399;
  }
  void stopAfterRow() {
    QFETCH(int, k);
    HandOffWatcher watcher;
    bool stopped = false;
    // Pressed while row k is on its way to the picture.
    watcher.onHandOff = [&](const Sample& s) {
      if (!stopped && s.bottomLines == k) {
        stopped = true;
        QVERIFY(drawing.load());
        ClickButton1();
        QVERIFY(!drawing.load());
      }
    };
    ClickButton1();
    QVERIFY(ProcessEventsUntil(DrawingEnded));
    QVERIFY(stopped);

    const std::vector<std::int32_t> expected = ExpectedCounts();
    const QImage& picture = Form1->screen->Picture();
    for (int r = 0; r < kPictureSize; ++r) {
      for (int x = 0; x < kPictureSize; ++x) {
        const QRgb pixel = picture.pixel(x, 399 - r);
        if (r <= k) {
          QCOMPARE(CountAt(x, r), expected[x * 400 + r]);
          QCOMPARE(pixel, PackedToRgb(CountColor(CountAt(x, r), drawParam)));
        } else {
          QCOMPARE(CountAt(x, r), kNotComputed);
          QVERIFY(Black(pixel));
        }
      }
    }
    QCOMPARE(Form1->Button1->Caption(), std::string("開 始(&G)"));
    QVERIFY(Form1->K1->Enabled());

    // Pressed again when idle: a new picture from the controls.
    watcher.onHandOff = nullptr;
    ClickButton1();
    QVERIFY(ProcessEventsUntil(DrawingEnded));
    QCOMPARE(CountAt(0, 399), expected[399]);
  }

  void stopAndStartWithinOneRow_data() {
    QTest::addColumn<int>("k");
    QTest::newRow("after row 100") << 100;
    QTest::newRow("before row 0 is painted") << 0;
  }
  void stopAndStartWithinOneRow() {
    QFETCH(int, k);
    HandOffWatcher watcher;
    bool restarted = false;
    std::size_t restartSample = 0;
    watcher.onHandOff = [&](const Sample& s) {
      if (restarted || s.bottomLines != k) return;
      restarted = true;
      restartSample = watcher.samples.size();
      ClickButton1();        // stop
      ShowView(kZoomed);     // other parameters for the new picture
      ClickButton1();        // start again before the worker saw the stop
      QVERIFY(drawing.load());
      QCOMPARE(settei.range, 1.25_x);
    };
    ShowView(kDefault);
    ClickButton1();
    QVERIFY(ProcessEventsUntil(DrawingEnded));
    QVERIFY(restarted);

    // A whole new picture with the new parameters.
    const std::vector<std::int32_t> expected = ExpectedCounts();
    const QImage& picture = Form1->screen->Picture();
    for (int x = 0; x < kPictureSize; ++x)
      for (int r = 0; r < kPictureSize; ++r) {
        QCOMPARE(CountAt(x, r), expected[x * 400 + r]);
        QCOMPARE(picture.pixel(x, 399 - r), PackedToRgb(CountColor(CountAt(x, r), drawParam)));
      }
    // Nothing of the stopped picture reached the cleared one: from the
    // restart on, the picture only grows from the bottom line.
    for (std::size_t i = restartSample; i < watcher.samples.size(); ++i)
      QCOMPARE(watcher.samples[i].paintedLines, watcher.samples[i].bottomLines);
    // The stopped drawing ended with the start caption and the File menu
    // enabled before the new one began.
    bool endedBetween = false;
    for (std::size_t i = restartSample; i < watcher.samples.size(); ++i)
      if (watcher.samples[i].fileMenu && watcher.samples[i].bottomLines == 0) endedBetween = true;
    QVERIFY(endedBetween);
  }

  void startWhileDrawingChangesNothing() {
    HandOffWatcher watcher;
    bool tried = false;
    watcher.onHandOff = [&](const Sample& s) {
      if (tried || s.bottomLines != 50) return;
      tried = true;
      Form1->rangeF->SetText("1");
      Form1->akaF->SetText("bad");
      StartDrawing();  // as a recall with draw-on-load would
      QCOMPARE(settei.range, 2.5_x);
      QVERIFY(drawing.load());
    };
    ScriptedDialogs scripted;
    ScopedDialogs scope(scripted);
    ClickButton1();
    QVERIFY(ProcessEventsUntil(DrawingEnded));
    QVERIFY(tried);
    QVERIFY(scripted.asked.empty());
    QCOMPARE(CountAt(320, 200), 600);  // the default view, drawn to the end
    QCOMPARE(CountAt(399, 399), 3);
  }

  void inputErrorShowsTheMessageAndStartsNothing_data() {
    QTest::addColumn<bool>("pictureBefore");
    QTest::newRow("before any picture") << false;
    QTest::newRow("after a picture") << true;
  }
  void inputErrorShowsTheMessageAndStartsNothing() {
    QFETCH(bool, pictureBefore);
    if (pictureBefore) {
      ClickButton1();
      QVERIFY(ProcessEventsUntil(DrawingEnded));
    }
    const QImage before = Form1->screen->Picture();
    const TSettingRec setteiBefore = settei;
    ScriptedDialogs scripted;
    ScopedDialogs scope(scripted);
    Form1->akaF->SetText("abc");
    Form1->rangeF->SetText("1");

    ClickButton1();
    QCOMPARE(scripted.Messages(),
             std::vector<std::string>{"設定に誤りがあります。全てに有効な数値を指定してください。"});
    QVERIFY(!drawing.load());
    QVERIFY(!inputError);
    QVERIFY(SameRecord(settei, setteiBefore));
    QCOMPARE(Form1->akaF->Text(), std::string("abc"));  // kept for correcting
    QCOMPARE(Form1->rangeF->Text(), std::string("1"));
    QCOMPARE(Form1->screen->HasPicture(), pictureBefore);
    QCOMPARE(Form1->screen->Picture(), before);
    QTest::qWait(0);
    QCOMPARE(Form1->Button1->Caption(), std::string("開 始(&G)"));
  }

  void startRewritesThePanelAsRead() {
    Form1->akaF->SetText("300");
    Form1->rcF->SetText(" 12");
    Form1->rangeF->SetText("1e-3");
    ClickButton1();
    QCOMPARE(Form1->akaF->Text(), std::string("255"));
    QCOMPARE(Form1->rcF->Text(), std::string("12"));
    QCOMPARE(Form1->rangeF->Text(), std::string("0.001"));
    QCOMPARE(drawParam.range, 0.001_x);
    QVERIFY(ProcessEventsUntil(DrawingEnded));
  }

  void closingMidDrawingEndsAtOnce() {
    HandOffWatcher watcher;
    watcher.onHandOff = [&](const Sample& s) {
      if (s.bottomLines == 20) watcher.hold = true;  // row 20 is not painted
    };
    ShowView(kAllInside);
    ClickButton1();
    QVERIFY(ProcessEventsUntil([&] { return watcher.hold; }));
    // The window closes while the worker waits for row 20 to be painted; its
    // destruction runs FormDestroy, which must not wait for that row.
    Form1->close();
    delete Form1;
    QVERIFY(!Form1);
    QVERIFY(!rowBitmap);
    QVERIFY(!drawing.load());
    watcher.hold = false;
    QCoreApplication::processEvents();
    // The picture was not finished: the worker took no row after row 20.
    for (int x = 0; x < kPictureSize; ++x) {
      QCOMPARE(CountAt(x, 20), 600);
      for (int r = 21; r < kPictureSize; ++r) QCOMPARE(CountAt(x, r), kNotComputed);
    }
  }
};

QTEST_MAIN(DrawingTest)
#include "drawing_test.moc"

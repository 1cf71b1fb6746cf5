// The window with its hand-offs as the program makes them, rows painted in
// bursts within one event: whole pictures, a stop that lands after a row
// with nothing above it, other events handled while a picture is drawn,
// and closing the window mid-drawing (offscreen platform, real worker).
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/rule/color.h"
#include "engine/rule/escape.h"
#include "engine/number/extended.h"
#include "engine/number/numtext.h"
#include "engine/pipeline/renderworker.h"
#include "platform/picturefile.h"
#include "platform/thread.h"
#include "tests/ui/window_support.h"
#include "ui/drawing.h"
#include "ui/form1.h"

namespace {

struct View {
  const char* kaisiR;
  const char* kaisiI;
  const char* range;
  int kind = 0;  // ComboBox1
};

const View kDefault{"-2", "-1.25", "2.5"};
const View kAllInside{"-0.25", "-0.0625", "0.125"};  // every count 600: the slowest rows
const View kJulia{"-2", "-1.25", "2.5", 1};

void ShowView(const View& v) {
  Form1->kaisiRF->SetText(v.kaisiR);
  Form1->kaisiIF->SetText(v.kaisiI);
  Form1->rangeF->SetText(v.range);
  Form1->ComboBox1->SetItemIndex(v.kind);
}

void ClickButton1() { QTest::mouseClick(Form1->Button1, Qt::LeftButton); }

// Called within a hand-off: lasts until the hand-off's burst is over, so that
// the next hand-off has an event of its own, behind what is queued by then.
void HoldPastTheBurst() {
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + TThread::handOffSpins.burst);
}

// The highest row with counts, -1 for none.
int LastCountedRow() {
  int last = -1;
  for (int r = 0; r < kPictureSize; ++r)
    if (CountAt(0, r) != kNotComputed) last = r;
  return last;
}

// Rows 0..k hold the engine's counts and their colours, the rows above -1
// and black: a picture that grew row by row and stopped after row k.
void CheckPrefix(int k) {
  const std::vector<std::int32_t> expected = ExpectedCounts();
  const QImage& picture = Form1->screen->Picture();
  for (int r = 0; r < kPictureSize; ++r) {
    for (int x = 0; x < kPictureSize; ++x) {
      const QRgb pixel = picture.pixel(x, kPictureSize - 1 - r);
      if (r <= k) {
        if (CountAt(x, r) != expected[x * kPictureSize + r])
          QFAIL(qPrintable(QStringLiteral("count at %1, %2").arg(x).arg(r)));
        if (pixel != PackedToRgb(CountColor(CountAt(x, r), drawParam)))
          QFAIL(qPrintable(QStringLiteral("pixel of %1, %2").arg(x).arg(r)));
      } else {
        if (CountAt(x, r) != kNotComputed)
          QFAIL(qPrintable(QStringLiteral("count above the stop at %1, %2").arg(x).arg(r)));
        if (!Black(pixel)) QFAIL(qPrintable(QStringLiteral("paint above the stop at %1, %2").arg(x).arg(r)));
      }
    }
  }
}

}  // namespace

class BurstTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    SetDecimalSeparator(".");
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(TThread::handOffSpins.burst.count() > 0);  // as the program runs
  }
  void init() {
    new TForm1;
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
  }
  void cleanup() {
    delete Form1;
    QCoreApplication::processEvents();
  }

  void wholeDrawing_data() {
    QTest::addColumn<int>("view");
    QTest::newRow("default view") << 0;
    QTest::newRow("every count 600") << 1;
    QTest::newRow("Julia set") << 2;
  }
  void wholeDrawing() {
    QFETCH(int, view);
    const View views[] = {kDefault, kAllInside, kJulia};
    ShowView(views[view]);
    ClickButton1();
    QVERIFY(ProcessEventsUntil(DrawingEnded));
    CheckPrefix(kPictureSize - 1);
    QCOMPARE(Form1->Button1->Caption(), std::string(kStartCaption));
    QVERIFY(Form1->K1->Enabled());
  }

  // The stop button, pressed as soon as the first rows are shown, is
  // handled between bursts; the drawing ends after the row in progress.
  // The click is queued from within row 3's hand-off, as the window system
  // queues a user's input, and that hand-off lasts past the burst's length:
  // the click then comes before the next hand-off, as after any burst,
  // however many rows have been computed ahead.
  void stopLandsAfterARow() {
    ShowView(kAllInside);
    bool clicked = false;
    bool ended = false;
    {
      ScopedRowPaintedHook hook([&](int row) {
        if (row != 3 || clicked) return;
        clicked = true;
        QMetaObject::invokeMethod(qApp, [] { ClickButton1(); }, Qt::QueuedConnection);
        HoldPastTheBurst();
      });
      ClickButton1();
      ended = ProcessEventsUntil(DrawingEnded);
    }
    QVERIFY(ended);
    QVERIFY(clicked);
    QVERIFY(!drawing.load());
    // Row 3, or the row handed over behind the click.
    const int k = LastCountedRow();
    QVERIFY2(k >= 3, "the drawing lost rows before the stop");
    QVERIFY2(k <= 4, k == kPictureSize - 1 ? "the stop landed only at the end of the drawing"
                                           : "the stop landed rows after the click");
    CheckPrefix(k);
    QCOMPARE(Form1->Button1->Caption(), std::string(kStartCaption));
    QVERIFY(Form1->K1->Enabled());
  }

  // Closing while rows are being handed over: the destruction does not wait
  // for the rest of the picture, and nothing is painted afterwards. The
  // close is queued from within row 0's hand-off, as a user's would be, and
  // that hand-off lasts past the burst (see stopLandsAfterARow), so that the
  // close comes between hand-offs, before the picture can be finished.
  void closingMidDrawing() {
    ShowView(kAllInside);
    int atClose = -1;
    bool queued = false;
    bool closed = false;
    {
      ScopedRowPaintedHook hook([&](int row) {
        if (row != 0 || queued) return;
        queued = true;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
              atClose = LastCountedRow();
              Form1->close();
              delete Form1;
            },
            Qt::QueuedConnection);
        HoldPastTheBurst();
      });
      ClickButton1();
      closed = ProcessEventsUntil([&] { return atClose >= 0 || DrawingEnded(); });
    }
    QVERIFY(closed);
    QVERIFY2(atClose >= 0, "the drawing ended before the close");
    QVERIFY(!Form1);
    QVERIFY(!rowBitmap);
    QVERIFY(!drawing.load());
    const int k = LastCountedRow();
    QCoreApplication::processEvents();  // queued hand-offs, now without effect
    QCOMPARE(LastCountedRow(), k);
    QVERIFY(k <= atClose + 1);  // at most the row that the worker held
    QVERIFY(k < kPictureSize - 1);
    new TForm1;  // for cleanup
  }
};

QTEST_MAIN(BurstTest)
#include "burst_test.moc"

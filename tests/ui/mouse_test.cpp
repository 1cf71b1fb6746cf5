// The mouse over the picture: a click recentres and zooms by the zoom list
// and starts the new view; moving shows the coordinate and the count under
// the cursor, inside the picture and, during a drag, outside it (offscreen
// platform, real worker, message boxes answered by ScriptedDialogs).
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "engine/rule/escape.h"
#include "engine/number/numtext.h"
#include "engine/pipeline/renderworker.h"
#include "engine/view/settings.h"
#include "platform/dialogs.h"
#include "tests/support/scripteddialogs.h"
#include "tests/ui/window_support.h"
#include "ui/drawing.h"
#include "ui/form1.h"
#include "ui/settingpanel.h"
#include "tests/support/ext_literal.h"

namespace {

const std::vector<std::string> kInputError = {
    "設定に誤りがあります。全てに有効な数値を指定してください。"};

std::string Text(TEdit* e) { return e->Text(); }

// A move of the mouse over the picture to (x, y), with `buttons` held (a
// drag delivers positions outside the picture to it).
void MoveTo(int x, int y, Qt::MouseButtons buttons = Qt::NoButton) {
  const QPointF local(x, y);
  QMouseEvent move(QEvent::MouseMove, local, Form1->screen->mapToGlobal(local), Qt::NoButton,
                   buttons, Qt::NoModifier);
  QApplication::sendEvent(Form1->screen, &move);
}

// Starts a drawing of the view typed into the three fields and waits until
// it has ended.
void DrawView(const char* r, const char* i, const char* range) {
  Form1->kaisiRF->SetText(r);
  Form1->kaisiIF->SetText(i);
  Form1->rangeF->SetText(range);
  StartDrawing();
  QVERIFY(drawing.load());
  QVERIFY(ProcessEventsUntil(DrawingEnded));
}

}  // namespace

class MouseTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    SetDecimalSeparator(".");
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void init() {
    scripted = std::make_unique<ScriptedDialogs>();
    scope = std::make_unique<ScopedDialogs>(*scripted);
    new TForm1;
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
  }
  void cleanup() {
    delete Form1;
    QCoreApplication::processEvents();  // queued hand-offs, now without effect
    scope.reset();
    scripted.reset();
  }

  // Each click is made twice: first with a letter in a colour field, so the
  // start fails and the click's own texts stay in the fields while settei
  // keeps the view on screen; then, corrected, at the same point, which
  // gives the same view and starts it.
  void click_data() {
    QTest::addColumn<QStringList>("view");  // typed and started first; empty: defaults
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("written");  // kaisiRF, kaisiIF, rangeF by the click
    QTest::addColumn<QStringList>("shown");    // the same after the start
    QTest::addColumn<int>("half");             // zoomHalf

    const QStringList none;
    QTest::newRow("X 2 at (200, 199)")
        << none << 2 << QPoint(200, 199) << int(Qt::LeftButton)
        << QStringList{"-1.375000000", "-0.625000000", "1.25"}
        << QStringList{"-1.375", "-0.625", "1.25"} << 100;
    QTest::newRow("X 2, right button")
        << none << 2 << QPoint(200, 199) << int(Qt::RightButton)
        << QStringList{"-1.375000000", "-0.625000000", "1.25"}
        << QStringList{"-1.375", "-0.625", "1.25"} << 100;
    QTest::newRow("X 2, middle button")
        << none << 2 << QPoint(200, 199) << int(Qt::MiddleButton)
        << QStringList{"-1.375000000", "-0.625000000", "1.25"}
        << QStringList{"-1.375", "-0.625", "1.25"} << 100;
    QTest::newRow("X 1: the same view again")
        << none << 1 << QPoint(200, 199) << int(Qt::LeftButton)
        << QStringList{"-2.000000000", "-1.250000000", "2.5"}
        << QStringList{"-2", "-1.25", "2.5"} << 200;
    QTest::newRow("X 1/2 at (0, 399)")
        << none << 0 << QPoint(0, 399) << int(Qt::LeftButton)
        << QStringList{"-4.500000000", "-3.750000000", "5"}
        << QStringList{"-4.5", "-3.75", "5"} << 400;
    QTest::newRow("X 4 at (133, 250)")
        << none << 3 << QPoint(133, 250) << int(Qt::LeftButton)
        << QStringList{"-1.481250000", "-0.631250000", "0.625"}
        << QStringList{"-1.48125", "-0.63125", "0.625"} << 50;
    // A pitch of 2.5E-10: the corner is rounded to nine decimals.
    QTest::newRow("corner rounded to nine decimals")
        << QStringList{"-2", "-1.25", "1E-7"} << 2 << QPoint(201, 199) << int(Qt::LeftButton)
        << QStringList{"-1.999999975", "-1.249999975", "5E-8"}
        << QStringList{"-1.999999975", "-1.249999975", "5E-8"} << 100;
    // More than twelve digits before the point: the general format with
    // twelve significant digits.
    QTest::newRow("corner beyond twelve digits")
        << QStringList{"123456789012345", "-1.25", "2.5"} << 1 << QPoint(200, 199)
        << int(Qt::LeftButton) << QStringList{"1.23456789012E14", "-1.250000000", "2.5"}
        << QStringList{"123456789012000", "-1.25", "2.5"} << 200;
  }
  void click() {
    QFETCH(QStringList, view);
    QFETCH(int, zoom);
    QFETCH(QPoint, at);
    QFETCH(int, button);
    QFETCH(QStringList, written);
    QFETCH(QStringList, shown);
    QFETCH(int, half);
    if (!view.isEmpty())
      DrawView(qPrintable(view[0]), qPrintable(view[1]), qPrintable(view[2]));
    const TSettingRec onScreen = settei;
    Form1->ComboBox2->SetItemIndex(zoom);
    const auto fields = [] {
      return QStringList{QString::fromStdString(Text(Form1->kaisiRF)),
                         QString::fromStdString(Text(Form1->kaisiIF)),
                         QString::fromStdString(Text(Form1->rangeF))};
    };

    // The failed start.
    Form1->akaF->SetText("2x5");
    const std::uint64_t before = drawRequests.Latest();
    QTest::mouseClick(Form1->screen, Qt::MouseButton(button), {}, at);
    QCOMPARE(scripted->Messages(), kInputError);
    QCOMPARE(fields(), written);
    QCOMPARE(Text(Form1->akaF), std::string("2x5"));
    QCOMPARE(drawRequests.Latest(), before);
    QVERIFY(!drawing.load());
    QVERIFY(!inputError);
    QCOMPARE(zoomHalf, half);
    TSettingRec expected = onScreen;
    expected.kakudai = zoom;  // the click stores the zoom index, whatever follows
    QVERIFY(SameRecord(settei, expected));

    // Corrected: the same click starts the view of the texts written.
    Form1->akaF->SetText("255");
    QTest::mouseClick(Form1->screen, Qt::MouseButton(button), {}, at);
    QCOMPARE(scripted->Messages(), kInputError);  // no second message
    QCOMPARE(drawRequests.Latest(), before + 1);
    QVERIFY(drawing.load());
    QCOMPARE(fields(), shown);
    QCOMPARE(settei.kaisiR, *ParseReal(written[0].toStdString()));
    QCOMPARE(settei.kaisiI, *ParseReal(written[1].toStdString()));
    QCOMPARE(settei.range, *ParseReal(written[2].toStdString()));
    QCOMPARE(drawParam.range, settei.range);
    QCOMPARE(settei.kakudai, zoom);
    QCOMPARE(zoomHalf, half);
    QVERIFY(ProcessEventsUntil(DrawingEnded));
  }

  // The texts that a click and a move write are shown from their first
  // character (a deep view's texts are wider than their fields).
  void writtenTextsShowTheirStart() {
    DrawView("-0.743643887", "0.131825904", "6.17283945E-10");
    Form1->akaF->SetText("2x5");  // the start fails: the click's own texts stay
    QTest::mouseClick(Form1->screen, Qt::LeftButton, {}, QPoint(133, 250));
    QCOMPARE(scripted->Messages(), kInputError);
    MoveTo(17, 301);
    for (TEdit* e : {Form1->kaisiRF, Form1->kaisiIF, Form1->rangeF, Form1->zahyouXF,
                     Form1->zahyouYF}) {
      QVERIFY2(e->Text().size() > 9, e->objectName().toUtf8());
      QCOMPARE(e->cursorPosition(), 0);
    }
  }

  // The view comes from the picture on screen, not from the fields; every
  // other control is taken as it stands.
  void clickZoomsThePictureOnScreen() {
    Form1->kaisiRF->SetText("7");
    Form1->kaisiIF->SetText("7");
    Form1->rangeF->SetText("0.5");
    Form1->akaF->SetText("12");
    Form1->ComboBox1->SetItemIndex(1);
    QTest::mouseClick(Form1->screen, Qt::LeftButton, {}, QPoint(200, 199));
    QVERIFY(scripted->asked.empty());
    QCOMPARE(settei.kaisiR, -1.375_x);
    QCOMPARE(settei.kaisiI, -0.625_x);
    QCOMPARE(settei.range, 1.25_x);
    QCOMPARE(settei.aka, 12);
    QCOMPARE(settei.mandel, std::uint8_t{0});
    QVERIFY(ProcessEventsUntil(DrawingEnded));
  }

  void clickWhileDrawingChangesNothing() {
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    // The worker cannot end the drawing while this thread runs no events.
    QVERIFY(drawing.load());
    const TSettingRec before = settei;
    const TDrawParam paramBefore = drawParam;
    const std::uint64_t latest = drawRequests.Latest();
    Form1->ComboBox2->SetItemIndex(0);
    Form1->rangeF->SetText("1");
    QTest::mouseClick(Form1->screen, Qt::LeftButton, {}, QPoint(10, 20));
    QTest::mouseClick(Form1->screen, Qt::RightButton, {}, QPoint(390, 380));
    QVERIFY(SameRecord(settei, before));  // kakudai included
    QCOMPARE(settei.kakudai, 2);
    QCOMPARE(zoomHalf, 100);
    QCOMPARE(drawParam.range, paramBefore.range);
    QCOMPARE(Text(Form1->kaisiRF), std::string("-2"));
    QCOMPARE(Text(Form1->rangeF), std::string("1"));
    QCOMPARE(drawRequests.Latest(), latest);
    QVERIFY(scripted->asked.empty());
    QVERIFY(ProcessEventsUntil(DrawingEnded));
    QCOMPARE(settei.range, 2.5_x);
  }

  // A kakudai outside the list, shown from a record, leaves the list without
  // a selection: there is no zoom factor, and a click does nothing.
  void clickWithoutZoomSelectionDoesNothing() {
    TSettingRec rec = settei;
    rec.kakudai = 7;
    ShowSetting(rec);
    QCOMPARE(Form1->ComboBox2->ItemIndex(), -1);
    const TSettingRec before = settei;
    const std::uint64_t latest = drawRequests.Latest();
    QTest::mouseClick(Form1->screen, Qt::LeftButton, {}, QPoint(50, 60));
    QVERIFY(SameRecord(settei, before));
    QCOMPARE(settei.kakudai, 7);
    QCOMPARE(zoomHalf, 100);
    QCOMPARE(Text(Form1->kaisiRF), std::string("-2"));
    QCOMPARE(Text(Form1->rangeF), std::string("2.5"));
    QCOMPARE(drawRequests.Latest(), latest);
    QVERIFY(!drawing.load());
    QVERIFY(scripted->asked.empty());
  }

  // Every cell holds a decoy count except the one under the cursor, so a
  // flipped row or a read beside the grid (the positions outside the picture
  // below land on real cells if the index is formed without a check) shows
  // the decoy.
  void readout_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("dragging");  // a button held (positions outside)
    QTest::addColumn<int>("count");      // put into the cell under the cursor
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<QString>("caption");

    QTest::newRow("(0, 399), count 2") << QPoint(0, 399) << false << 2 << "-2.00000000"
                                        << "-1.25000000" << "（2回で発散）";
    QTest::newRow("(399, 0), inside the set") << QPoint(399, 0) << false << 600 << "0.49375000"
                                              << "1.24375000" << "（集合内）";
    QTest::newRow("(10, 20), not computed") << QPoint(10, 20) << false << -1 << "-1.93750000"
                                            << "1.11875000" << "";
    QTest::newRow("(200, 150), count 37") << QPoint(200, 150) << false << 37 << "-0.75000000"
                                          << "0.30625000" << "（37回で発散）";
    QTest::newRow("above the picture") << QPoint(1, -1) << true << 0 << "-1.99375000"
                                       << "1.25000000" << "";
    QTest::newRow("below the picture") << QPoint(2, 400) << true << 0 << "-1.98750000"
                                       << "-1.25625000" << "";
    QTest::newRow("left of and below") << QPoint(-10, 420) << true << 0 << "-2.06250000"
                                       << "-1.38125000" << "";
    QTest::newRow("right of and above") << QPoint(450, -5) << true << 0 << "0.81250000"
                                        << "1.27500000" << "";
    QTest::newRow("just right") << QPoint(400, 0) << true << 0 << "0.50000000"
                                << "1.24375000" << "";
  }
  void readout() {
    QFETCH(QPoint, at);
    QFETCH(bool, dragging);
    QFETCH(int, count);
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(QString, caption);
    for (int cx = 0; cx < kPictureSize; ++cx)
      for (int r = 0; r < kPictureSize; ++r) SetCount(cx, r, 5);
    const bool inside = at.x() >= 0 && at.x() < 400 && at.y() >= 0 && at.y() < 400;
    if (inside) SetCount(at.x(), 399 - at.y(), count);
    Form1->kaisuuP->SetCaption("(old)");

    MoveTo(at.x(), at.y(), dragging ? Qt::LeftButton : Qt::NoButton);
    QCOMPARE(QString::fromStdString(Text(Form1->zahyouXF)), x);
    QCOMPARE(QString::fromStdString(Text(Form1->zahyouYF)), y);
    QCOMPARE(QString::fromStdString(Form1->kaisuuP->Caption()), caption);
    ClearCountGrid();
  }

  // Before any drawing every cell is -1: coordinates, no count.
  void readoutBeforeTheFirstDrawing() {
    MoveTo(320, 200);
    QCOMPARE(Text(Form1->zahyouXF), std::string("0.00000000"));
    QCOMPARE(Text(Form1->zahyouYF), std::string("-0.00625000"));
    QCOMPARE(Form1->kaisuuP->Caption(), std::string());
  }

  // The readout follows the picture on screen (settei and drawParam), not
  // what has been typed since; after a drawing, the counts are its own.
  void readoutFollowsThePicture() {
    DrawView("1", "1", "4");
    Form1->kaisiRF->SetText("0");
    Form1->rangeF->SetText("1");
    MoveTo(100, 299);
    QCOMPARE(Text(Form1->zahyouXF), std::string("2.00000000"));
    QCOMPARE(Text(Form1->zahyouYF), std::string("2.00000000"));
    QCOMPARE(Form1->kaisuuP->Caption(), std::string("（2回で発散）"));  // |c|^2 = 8
    // At most eleven significant digits: 1234.56789012 + 100 * 1E-6 * 0.0025.
    DrawView("1234.56789012", "0", "1E-6");
    MoveTo(100, 399);
    QCOMPARE(Text(Form1->zahyouXF), std::string("1234.56789040"));
    QCOMPARE(Text(Form1->zahyouYF), std::string("0.00000000"));
  }

  // A real drag: pressed on the picture (zoom X 1 redraws the same view),
  // then moved out of it while the new drawing runs.
  void dragOutOfThePicture() {
    Form1->ComboBox2->SetItemIndex(1);
    QTest::mousePress(Form1->screen, Qt::LeftButton, {}, QPoint(200, 199));
    QVERIFY(drawing.load());
    struct Step {
      QPoint at;
      const char* x;
      const char* y;
    };
    const Step steps[] = {{{-10, 420}, "-2.06250000", "-1.38125000"},
                          {{450, -5}, "0.81250000", "1.27500000"},
                          {{-1, 0}, "-2.00625000", "1.24375000"},
                          {{399, 400}, "0.49375000", "-1.25625000"}};
    for (const Step& s : steps) {
      Form1->kaisuuP->SetCaption("(old)");
      QTest::mouseMove(Form1->screen, s.at);
      QCOMPARE(Text(Form1->zahyouXF), std::string(s.x));
      QCOMPARE(Text(Form1->zahyouYF), std::string(s.y));
      QCOMPARE(Form1->kaisuuP->Caption(), std::string());
    }
    QTest::mouseRelease(Form1->screen, Qt::LeftButton, {}, QPoint(399, 400));
    QVERIFY(ProcessEventsUntil(DrawingEnded));
    // Back inside after the drawing: the count of the finished picture.
    MoveTo(0, 399);
    QCOMPARE(Form1->kaisuuP->Caption(), std::string("（2回で発散）"));
    QVERIFY(scripted->asked.empty());
  }

 private:
  std::unique_ptr<ScriptedDialogs> scripted;
  std::unique_ptr<ScopedDialogs> scope;
};

QTEST_MAIN(MouseTest)
#include "mouse_test.moc"

// Exploring in the window: the wheel zooms at the cursor, the view history
// goes back and forward, and views go to and come from the clipboard as
// text (offscreen platform, real worker, message boxes and file dialogs
// answered by ScriptedDialogs).
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/rule/color.h"
#include "engine/number/numtext.h"
#include "engine/view/panel.h"
#include "engine/pipeline/renderworker.h"
#include "engine/view/settings.h"
#include "engine/view/viewhistory.h"
#include "engine/view/viewtext.h"
#include "platform/atomicfile.h"
#include "platform/dialogs.h"
#include "tests/support/scripteddialogs.h"
#include "platform/errortext.h"
#include "platform/picturefile.h"
#include "tests/support/ext_literal.h"
#include "tests/ui/window_support.h"
#include "ui/drawing.h"
#include "ui/form1.h"
#include "ui/settingpanel.h"
#include "ui/views.h"
#include "tests/support/render_runner.h"

namespace {

const std::vector<std::string> kInputError = {
    "設定に誤りがあります。全てに有効な数値を指定してください。"};

// The pixel step per unit of range, as the window has it.
const Extended kStep = ExtBits(0x3FF6, 0xA3D70A3D70A3D70AULL);

// A turn of the wheel over the picture at (x, y) by `delta` eighths of a
// degree (positive: away from the user). With `inverted` the system's
// scrolling direction is reversed: the event's delta has the other sign.
void Wheel(int x, int y, int delta, bool inverted = false) {
  const QPointF local(x, y);
  QWheelEvent e(local, Form1->screen->mapToGlobal(local), QPoint(),
                QPoint(0, inverted ? -delta : delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, inverted);
  QApplication::sendEvent(Form1->screen, &e);
}

// The click path's number forms of the wheel's corner and range for
// `notches` notches (in > 0) from the view of `base`, about pixel `at`.
QStringList WheelForms(const TSettingRec& base, QPoint at, int notches) {
  const Extended x = static_cast<Extended>(at.x());
  const Extended y = static_cast<Extended>(399 - at.y());
  Extended newRange = base.range;
  for (int n = 0; n < std::abs(notches); ++n)
    newRange = notches > 0 ? newRange / Extended(2) : newRange * Extended(2);
  return {QString::fromStdString(
              ClickCornerText((x * base.range * kStep + base.kaisiR) - x * newRange * kStep)),
          QString::fromStdString(
              ClickCornerText((y * base.range * kStep + base.kaisiI) - y * newRange * kStep)),
          QString::fromStdString(RealToText(newRange))};
}

// The texts that the fields show once a drawing of `forms` has started
// (the panel rewritten from the settings read).
QStringList Shown(const QStringList& forms) {
  QStringList shown;
  for (const QString& f : forms)
    shown << QString::fromStdString(RealToText(ParseReal(f.toStdString()).value()));
  return shown;
}

QStringList Fields() {
  return {QString::fromStdString(Form1->kaisiRF->Text()),
          QString::fromStdString(Form1->kaisiIF->Text()),
          QString::fromStdString(Form1->rangeF->Text())};
}

// The panel's contents as texts, for comparing.
QStringList PanelTexts(const TPanelState& s) {
  QStringList t;
  for (const std::string* f :
       {&s.kaisiRF, &s.kaisiIF, &s.rangeF, &s.kasanRF, &s.kasanIF, &s.akaF, &s.midoriF, &s.aoF,
        &s.sh1RF, &s.sh1GF, &s.sh1BF, &s.rnF, &s.rcF, &s.gnF, &s.gcF, &s.bnF, &s.bcF, &s.panel18})
    t << QString::fromStdString(*f);
  t << QString::number(s.comboBox1) << QString::number(s.kyoukaiM)
    << QString::number(s.comboBox2) << QString::number(s.hantenC);
  return t;
}
QStringList PanelTexts() { return PanelTexts(PanelStateOfControls()); }
QStringList PanelTextsOf(const TSettingRec& rec) { return PanelTexts(ShowSettingState(rec)); }

// Types a view into the three fields and draws it with the start button.
bool DrawView(const QStringList& view) {
  if (!view.isEmpty()) {
    Form1->kaisiRF->SetText(view[0].toStdString());
    Form1->kaisiIF->SetText(view[1].toStdString());
    Form1->rangeF->SetText(view[2].toStdString());
  }
  QTest::mouseClick(Form1->Button1, Qt::LeftButton);
  return drawing.load() && ProcessEventsUntil(DrawingEnded);
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WaitForTheDrawing() { return drawing.load() && ProcessEventsUntil(DrawingEnded); }

// Every cell of the grid holds the engine's count for drawParam and every
// pixel its colour: a whole picture of the current view.
bool WholePicture() {
  const std::vector<std::int32_t> expected = ExpectedCounts();
  const QImage& picture = Form1->screen->Picture();
  for (int x = 0; x < kPictureSize; ++x)
    for (int r = 0; r < kPictureSize; ++r)
      if (CountAt(x, r) != expected[x * kPictureSize + r] ||
          picture.pixel(x, kPictureSize - 1 - r) != PackedToRgb(CountColor(CountAt(x, r), drawParam)))
        return false;
  return true;
}

Extended Pow10(int e) { return ParseReal("1e" + std::to_string(e)).value(); }

Extended Abs(Extended v) { return v < 0 ? -v : v; }

// The step of the click path's corner text for `v`: nine decimals, fewer
// once the text's twelve significant digits reach before the point.
Extended CornerTextStep(Extended v) {
  int before = 1;
  while (before < 40 && Abs(v) >= Pow10(before)) ++before;
  return Pow10(before <= 3 ? -9 : before - 12);
}

// A record unlike the defaults in every group.
TSettingRec Sample() {
  TSettingRec r;
  DefaultSetting(r);
  r.kaisiR = -1.5_x;
  r.kaisiI = -1.0_x;
  r.kasanR = -0.8_x;
  r.kasanI = 0.156_x;
  r.range = 3.0_x;
  r.aka = 10;
  r.midori = 20;
  r.ao = 30;
  r.sh1R = 40;
  r.kyoukai = 3;
  r.rn = 7;
  r.rc = -8;
  r.kakudai = 0;
  r.hanten = 1;
  r.mandel = 0;
  r.gap1 = {0xAB, 0xCD};
  return r;
}

}  // namespace

class ViewsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    SetDecimalSeparator(".");
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    scripted = std::make_unique<ScriptedDialogs>();
    scope = std::make_unique<ScopedDialogs>(*scripted);
    new TForm1;
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
  }
  void cleanup() {
    delete Form1;
    QCoreApplication::processEvents();
    scope.reset();
    scripted.reset();
    dir.reset();
  }

  // ------------------------------------------------------------ the wheel

  // Each turn is made twice, as the click test does: first with a letter in
  // a colour field, so the start fails, the turn's texts stay in the fields
  // and settei keeps the view on screen; then, corrected, the same turn
  // gives the same texts and draws them.
  void wheelKeepsThePointUnderTheCursor_data() {
    QTest::addColumn<QStringList>("view");  // typed and drawn first; empty: the defaults
    QTest::addColumn<int>("zoom");          // the zoom list's item, which the wheel keeps
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("delta");
    QTest::addColumn<QStringList>("written");  // expected fields; empty: not checked by text
    QTest::addColumn<bool>("inverted");        // the system's scrolling direction reversed

    const QStringList none;
    QTest::newRow("in at the centre") << none << 2 << QPoint(200, 199) << 120
                                      << QStringList{"-1.375000000", "-0.625000000", "1.25"}
                                      << false;
    QTest::newRow("in at the centre, inverted scrolling")
        << none << 2 << QPoint(200, 199) << 120
        << QStringList{"-1.375000000", "-0.625000000", "1.25"} << true;
    QTest::newRow("out at the bottom-left corner")
        << none << 3 << QPoint(0, 399) << -120
        << QStringList{"-2.000000000", "-1.250000000", "5"} << false;
    QTest::newRow("in at the top-right pixel")
        << none << 0 << QPoint(399, 0) << 120
        << QStringList{"-0.753125000", "-0.003125000", "1.25"} << false;
    QTest::newRow("two notches in at once")
        << none << 1 << QPoint(100, 300) << 240
        << QStringList{"-1.531250000", "-0.785937500", "0.625"} << false;
    QTest::newRow("three notches out") << none << 2 << QPoint(37, 251) << -360 << none << false;
    QTest::newRow("in, off centre, zoomed view")
        << QStringList{"-0.75", "0.05", "0.01"} << 2 << QPoint(311, 47) << 120 << none << false;
    QTest::newRow("in below the corner's step")
        << QStringList{"-0.743643887", "0.131825904", "1E-7"} << 2 << QPoint(123, 321) << 120
        << none << false;
    QTest::newRow("out beyond a thousand")
        << QStringList{"123456.789", "-2000", "2.5"} << 2 << QPoint(10, 10) << -120 << none << false;
    QTest::newRow("in, Julia-sized view")
        << QStringList{"-1.6", "-1.6", "3.2"} << 2 << QPoint(250, 150) << 120 << none << false;
  }
  void wheelKeepsThePointUnderTheCursor() {
    QFETCH(QStringList, view);
    QFETCH(int, zoom);
    QFETCH(QPoint, at);
    QFETCH(int, delta);
    QFETCH(QStringList, written);
    QFETCH(bool, inverted);
    QVERIFY(DrawView(view));
    Form1->ComboBox2->SetItemIndex(zoom);
    const TSettingRec before = settei;
    const Extended x = static_cast<Extended>(at.x());
    const Extended y = static_cast<Extended>(399 - at.y());
    const Extended pointR = x * before.range * kStep + before.kaisiR;
    const Extended pointI = y * before.range * kStep + before.kaisiI;
    const QStringList forms = WheelForms(before, at, delta / 120);
    if (!written.isEmpty()) QCOMPARE(forms, written);

    // A failed start: the texts stay, settei and the list do not move.
    Form1->akaF->SetText("x");
    Wheel(at.x(), at.y(), delta, inverted);
    QCOMPARE(scripted->Messages(), kInputError);
    QVERIFY(!drawing.load());
    QCOMPARE(Fields(), forms);
    QVERIFY(SameRecord(settei, before));
    QCOMPARE(Form1->ComboBox2->ItemIndex(), zoom);

    Form1->akaF->SetText("255");
    Wheel(at.x(), at.y(), delta, inverted);
    QVERIFY(drawing.load());
    QCOMPARE(scripted->Messages(), kInputError);  // no second message
    QVERIFY(WaitForTheDrawing());
    QCOMPARE(Form1->ComboBox2->ItemIndex(), zoom);
    QCOMPARE(settei.kakudai, zoom);
    QCOMPARE(settei.range, ParseReal(forms[2].toStdString()).value());
    QCOMPARE(settei.kaisiR, ParseReal(forms[0].toStdString()).value());

    // The point under the cursor is at the same pixel of the new picture,
    // to within half a pixel or half the corner text's step.
    const Extended nowR = x * settei.range * kStep + settei.kaisiR;
    const Extended nowI = y * settei.range * kStep + settei.kaisiI;
    const Extended halfPixel = Abs(settei.range * kStep) / 2;
    const Extended slack = ParseReal("1.000000001").value();
    const Extended tolR = std::max(halfPixel, CornerTextStep(settei.kaisiR) / 2) * slack;
    const Extended tolI = std::max(halfPixel, CornerTextStep(settei.kaisiI) / 2) * slack;
    QVERIFY2(Abs(nowR - pointR) <= tolR, GeneralText(Abs(nowR - pointR), 6).c_str());
    QVERIFY2(Abs(nowI - pointI) <= tolI, GeneralText(Abs(nowI - pointI), 6).c_str());
  }

  // Fractions of a notch add up; whole notches act, the rest waits.
  void wheelFractionsAddUpToNotches_data() {
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<int>("drawnAfter");  // index of the delta that starts; -1: none
    QTest::addColumn<QString>("range");   // rangeF afterwards
    QTest::newRow("three of forty") << QList<int>{40, 40, 40} << 2 << "1.25";
    QTest::newRow("short of a notch") << QList<int>{40, 40, 39} << -1 << "2.5";
    QTest::newRow("back and forth") << QList<int>{60, -60, 60, 60} << 3 << "1.25";
    QTest::newRow("out in fractions") << QList<int>{-50, -50, -20} << 2 << "5";
    QTest::newRow("one and a half") << QList<int>{90, 90} << 1 << "1.25";
  }
  void wheelFractionsAddUpToNotches() {
    QFETCH(QList<int>, deltas);
    QFETCH(int, drawnAfter);
    QFETCH(QString, range);
    QVERIFY(DrawView({}));
    const std::uint64_t latest = drawRequests.Latest();
    for (int i = 0; i < deltas.size(); ++i) {
      Wheel(200, 199, deltas[i]);
      QCOMPARE(drawing.load(), i == drawnAfter);
      if (drawing.load()) QVERIFY(WaitForTheDrawing());
    }
    QCOMPARE(drawRequests.Latest() != latest, drawnAfter >= 0);
    QCOMPARE(QString::fromStdString(Form1->rangeF->Text()), range);
  }

  // During a drawing that the wheel did not start, the wheel does nothing
  // and drops the fraction turned.
  void wheelDuringADrawingIsIgnored_data() {
    QTest::addColumn<QString>("starter");
    QTest::newRow("the start button") << "button";
    QTest::newRow("a click") << "click";
    QTest::newRow("the start button after a wheel drawing") << "wheel, button";
  }
  void wheelDuringADrawingIsIgnored() {
    QFETCH(QString, starter);
    QVERIFY(DrawView({}));
    if (starter.startsWith("wheel")) {
      Wheel(200, 199, 120);
      QVERIFY(WaitForTheDrawing());
    }
    Wheel(200, 199, 60);  // half a notch waits
    if (starter.endsWith("button"))
      QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    else
      QTest::mouseClick(Form1->screen, Qt::LeftButton, {}, QPoint(300, 100));
    QVERIFY(drawing.load());
    const QStringList fields = Fields();
    const std::uint64_t latest = drawRequests.Latest();
    const std::size_t entries = viewHistory.Size();
    Wheel(200, 199, 120);
    Wheel(100, 100, -240);
    QCOMPARE(Fields(), fields);
    QCOMPARE(drawRequests.Latest(), latest);
    QVERIFY(WaitForTheDrawing());
    QCOMPARE(viewHistory.Size(), entries);
    // The half notch from before the drawing is gone: another half does
    // not make a notch.
    const Extended prior = settei.range;
    Wheel(200, 199, 60);
    QVERIFY(!drawing.load());
    QCOMPARE(Fields(), fields);
    Wheel(200, 199, 60);
    QVERIFY(drawing.load());
    QCOMPARE(settei.range, prior / Extended(2));
    QCOMPARE(QString::fromStdString(Form1->rangeF->Text()),
             QString::fromStdString(RealToText(prior / Extended(2))));
    QVERIFY(WaitForTheDrawing());
    QVERIFY(scripted->asked.empty());
  }

  // Notches that arrive while the wheel's drawing runs add up: the drawing
  // stops after its row and the view of all the notches so far, about the
  // first notch's point, starts in its place; the burst is one entry of
  // the history. The notches arrive during the drawing by construction:
  // either before any event has been run (no row can be handed over), or
  // from within the hand-off of row `atRow` of the first drawing, while the
  // worker waits for it.
  void wheelNotchesDuringItsDrawingAddUp_data() {
    QTest::addColumn<QList<int>>("deltas");  // the first starts the drawing
    QTest::addColumn<int>("atRow");          // -1: before any row
    QTest::addColumn<int>("notches");        // the burst's notches
    QTest::addColumn<int>("starts");         // drawings started in all
    QTest::addColumn<QString>("range");      // rangeF afterwards
    QTest::newRow("three notches in at once") << QList<int>{120, 120, 120} << -1 << 3 << 3
                                              << "0.3125";
    QTest::newRow("three notches in, after row 3") << QList<int>{120, 120, 120} << 3 << 3 << 3
                                                   << "0.3125";
    QTest::newRow("a turn of two notches after row 5")
        << QList<int>{120, 240} << 5 << 3 << 2 << "0.3125";
    QTest::newRow("fractions during the drawing")
        << QList<int>{120, 60, 60, 60} << 2 << 2 << 2 << "0.625";
    QTest::newRow("out twice after row 10") << QList<int>{-120, -120} << 10 << -2 << 2 << "10";
    QTest::newRow("in and out again: the view before")
        << QList<int>{120, -120} << -1 << 0 << 2 << "2.5";
  }
  void wheelNotchesDuringItsDrawingAddUp() {
    QFETCH(QList<int>, deltas);
    QFETCH(int, atRow);
    QFETCH(int, notches);
    QFETCH(int, starts);
    QFETCH(QString, range);
    QVERIFY(DrawView({}));
    const TSettingRec base = settei;
    const QPoint at(150, 120);
    const QStringList forms = WheelForms(base, at, notches);
    QCOMPARE(forms[2], range);

    // The rows painted, with the drawing that was the latest then.
    std::vector<std::pair<std::uint64_t, int>> painted;
    bool sent = false;
    const auto sendTheRest = [&] {
      sent = true;
      for (int i = 1; i < deltas.size(); ++i) {
        Wheel(at.x(), at.y(), deltas[i]);
        QVERIFY(drawing.load());
      }
    };
    ScopedRowPaintedHook hook([&](int row) {
      painted.emplace_back(drawRequests.Latest(), row);
      if (!sent && row == atRow) sendTheRest();
    });
    const std::uint64_t before = drawRequests.Latest();
    Wheel(at.x(), at.y(), deltas[0]);
    QVERIFY(drawing.load());
    const std::uint64_t first = drawRequests.Latest();
    QCOMPARE(first, before + 1);
    if (atRow < 0) sendTheRest();
    QVERIFY(WaitForTheDrawing());
    QVERIFY(sent);
    QCOMPARE(drawRequests.Latest(), before + static_cast<std::uint64_t>(starts));

    // The first drawing stopped after the row during which the notches
    // came; the last one is whole; none between painted anything.
    std::vector<int> firstRows, lastRows;
    for (const auto& [request, row] : painted) {
      if (request == first)
        firstRows.push_back(row);
      else if (request == drawRequests.Latest())
        lastRows.push_back(row);
      else
        QFAIL(qPrintable(QStringLiteral("row %1 of drawing %2").arg(row).arg(request)));
    }
    QCOMPARE(static_cast<int>(firstRows.size()), atRow + 1);
    for (int r = 0; r <= atRow; ++r) QCOMPARE(firstRows[static_cast<std::size_t>(r)], r);
    QCOMPARE(static_cast<int>(lastRows.size()), kPictureSize);
    for (int r = 0; r < kPictureSize; ++r) QCOMPARE(lastRows[static_cast<std::size_t>(r)], r);

    QCOMPARE(Fields(), Shown(forms));
    QCOMPARE(settei.kaisiR, ParseReal(forms[0].toStdString()).value());
    QCOMPARE(settei.kaisiI, ParseReal(forms[1].toStdString()).value());
    QCOMPARE(settei.range, ParseReal(forms[2].toStdString()).value());
    QVERIFY(WholePicture());

    // One entry for the burst, none when it came back to the view before.
    QCOMPARE(viewHistory.Size(), std::size_t{notches != 0 ? 2u : 1u});
    QVERIFY(SameView(viewHistory.At(viewHistory.Position()), settei));
    QCOMPARE(Form1->KB1->Enabled(), notches != 0);
    QVERIFY(!Form1->KN1->Enabled());
    if (notches != 0) {
      Form1->KB1->trigger();
      QVERIFY(WaitForTheDrawing());
      QVERIFY(SameView(settei, base));
      QVERIFY(!Form1->KB1->Enabled());
    }
    QVERIFY(scripted->asked.empty());
  }

  // A click during the wheel's drawing is ignored, as during any other;
  // afterwards the next notch starts a burst of its own.
  void clickDuringAWheelDrawingIsIgnored() {
    QVERIFY(DrawView({}));
    const TSettingRec base = settei;
    Wheel(200, 199, 120);
    QVERIFY(drawing.load());
    const QStringList fields = Fields();
    const std::uint64_t latest = drawRequests.Latest();
    QTest::mouseClick(Form1->screen, Qt::LeftButton, {}, QPoint(300, 100));
    QCOMPARE(Fields(), fields);
    QCOMPARE(drawRequests.Latest(), latest);
    QVERIFY(WaitForTheDrawing());
    const TSettingRec once = settei;
    Wheel(200, 199, 120);
    QVERIFY(WaitForTheDrawing());
    QCOMPARE(Fields(), Shown(WheelForms(once, {200, 199}, 1)));
    QCOMPARE(viewHistory.Size(), std::size_t{3});
    QVERIFY(SameView(viewHistory.At(0), base));
    QVERIFY(SameView(viewHistory.At(1), once));
  }

  // A notch whose corner or range text would not read back as a finite
  // value does nothing: no text, no message, no drawing, no entry. In a
  // burst, the drawing of the notches before it goes on.
  void wheelBeyondTheExtendedRangeDoesNothing_data() {
    QTest::addColumn<QStringList>("view");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QList<int>>("deltas");  // sent at once
    QTest::addColumn<int>("acting");         // how many of them act
    QTest::newRow("out at the largest range")
        << QStringList{"-1", "-1", "1E4932"} << QPoint(200, 199) << QList<int>{-120} << 0;
    QTest::newRow("in, the point beyond the largest value")
        << QStringList{"1.18E4932", "0", "1E4931"} << QPoint(399, 200) << QList<int>{120} << 0;
    QTest::newRow("in, a corner whose text rounds beyond the largest value")
        << QStringList{"0", "-1.189731495357E4932", "1"} << QPoint(0, 399) << QList<int>{120}
        << 0;
    QTest::newRow("out twice in a burst, the second beyond")
        << QStringList{"-1", "-1", "3E4931"} << QPoint(0, 399) << QList<int>{-120, -120} << 1;
  }
  void wheelBeyondTheExtendedRangeDoesNothing() {
    QFETCH(QStringList, view);
    QFETCH(QPoint, at);
    QFETCH(QList<int>, deltas);
    QFETCH(int, acting);
    QVERIFY(DrawView(view));
    const TSettingRec before = settei;
    const QStringList fields = Fields();
    const std::uint64_t latest = drawRequests.Latest();
    const std::size_t entries = viewHistory.Size();
    for (int d : deltas) Wheel(at.x(), at.y(), d);
    QCOMPARE(drawRequests.Latest(), latest + static_cast<std::uint64_t>(acting));
    QCOMPARE(drawing.load(), acting > 0);
    QCOMPARE(Fields(), acting > 0 ? Shown(WheelForms(before, at, deltas[0] / 120)) : fields);
    for (const QString& f : Fields()) QVERIFY(ParseReal(f.toStdString()).has_value());
    if (acting > 0) QVERIFY(WaitForTheDrawing());
    QCOMPARE(SameRecord(settei, before), acting == 0);
    QCOMPARE(viewHistory.Size(), entries + static_cast<std::size_t>(acting));
    QVERIFY(scripted->asked.empty());
  }

  // The click keeps its rule: at the largest range, "X 1/2" writes a range
  // that does not read back, and the start shows the input-error message.
  void clickBeyondTheLargestRangeShowsTheInputError() {
    QVERIFY(DrawView({"-1", "-1", "1E4932"}));
    const TSettingRec before = settei;
    const std::uint64_t latest = drawRequests.Latest();
    Form1->ComboBox2->SetItemIndex(0);
    QTest::mouseClick(Form1->screen, Qt::LeftButton, {}, QPoint(200, 199));
    QCOMPARE(scripted->Messages(), kInputError);
    QCOMPARE(QString::fromStdString(Form1->rangeF->Text()), QString("INF"));
    QCOMPARE(drawRequests.Latest(), latest);
    QVERIFY(SameView(settei, before));
  }

  // -------------------------------------------------------------- history

  void historyOverClicksLoadsAndRecalls() {
    const std::string path = dir->filePath("view.spk").toStdString();
    QVERIFY(WriteSettingFile(path, Sample(), SystemFileSaveOps()).ok());
    std::vector<TSettingRec> drawn;

    QVERIFY(DrawView({}));  // the defaults
    drawn.push_back(settei);
    QVERIFY(!Form1->KB1->Enabled());
    QVERIFY(!Form1->KN1->Enabled());
    QTest::mouseClick(Form1->M1B, Qt::LeftButton);  // slot 1: the defaults

    QTest::mouseClick(Form1->screen, Qt::LeftButton, {}, QPoint(300, 100));
    QVERIFY(WaitForTheDrawing());
    drawn.push_back(settei);
    QVERIFY(Form1->KB1->Enabled());
    QVERIFY(!Form1->KN1->Enabled());

    scripted->fileAnswers = {path};
    Form1->K2->trigger();  // drawn on load
    QVERIFY(WaitForTheDrawing());
    drawn.push_back(settei);

    QTest::mouseClick(Form1->R1B, Qt::LeftButton);  // drawn on recall
    QVERIFY(WaitForTheDrawing());
    drawn.push_back(settei);
    // The defaults again (with the gap bytes of the loaded file, which stay
    // in the panel's staging record): a new entry, as it is not the current.
    QVERIFY(SameView(drawn[3], drawn[0]));
    QCOMPARE(viewHistory.Size(), std::size_t{4});

    // Back to the first, one entry at a time, each shown and drawn.
    for (int i = 2; i >= 0; --i) {
      QVERIFY(Form1->KB1->Enabled());
      Form1->KB1->trigger();
      QCOMPARE(PanelTexts(), PanelTextsOf(drawn[static_cast<std::size_t>(i)]));
      QVERIFY(WaitForTheDrawing());
      QVERIFY(SameView(settei, drawn[static_cast<std::size_t>(i)]));
      QCOMPARE(Form1->KB1->Enabled(), i > 0);
      QVERIFY(Form1->KN1->Enabled());
      QCOMPARE(viewHistory.Size(), std::size_t{4});  // drawing an entry records nothing
    }
    // And forward to the last.
    for (int i = 1; i <= 3; ++i) {
      Form1->KN1->trigger();
      QVERIFY(WaitForTheDrawing());
      QVERIFY(SameView(settei, drawn[static_cast<std::size_t>(i)]));
      QVERIFY(Form1->KB1->Enabled());
      QCOMPARE(Form1->KN1->Enabled(), i < 3);
    }
    scripted->asked.erase(scripted->asked.begin());  // the file dialog
    QVERIFY(scripted->asked.empty());
  }

  void newDrawingAfterBackDropsTheForwardEntries() {
    QVERIFY(DrawView({}));
    QVERIFY(DrawView({"-1", "-1", "2"}));
    QVERIFY(DrawView({"-0.5", "-0.5", "1"}));
    Form1->KB1->trigger();
    QVERIFY(WaitForTheDrawing());
    Form1->KB1->trigger();
    QVERIFY(WaitForTheDrawing());
    QVERIFY(Form1->KN1->Enabled());
    QTest::mouseClick(Form1->screen, Qt::LeftButton, {}, QPoint(200, 199));
    QVERIFY(WaitForTheDrawing());
    QVERIFY(!Form1->KN1->Enabled());
    QCOMPARE(viewHistory.Size(), std::size_t{2});
    Form1->KB1->trigger();
    QVERIFY(WaitForTheDrawing());
    QCOMPARE(Fields(), (QStringList{"-2", "-1.25", "2.5"}));
    QVERIFY(!Form1->KB1->Enabled());
  }

  void repeatedDrawingsAreRecordedOnce() {
    QVERIFY(DrawView({}));
    QVERIFY(DrawView({}));
    Form1->ComboBox2->SetItemIndex(0);  // the zoom selector alone: the same view
    QVERIFY(DrawView({}));
    QCOMPARE(viewHistory.Size(), std::size_t{1});
    QVERIFY(!Form1->KB1->Enabled());
    QVERIFY(DrawView({"-1", "-1", "2"}));
    QVERIFY(DrawView({"-1", "-1", "2"}));
    QCOMPARE(viewHistory.Size(), std::size_t{2});
  }

  // During a drawing Back only fills the panel; the position moves all the
  // same. The shortcut works with the focus in a field.
  void backDuringADrawingOnlyFillsThePanel() {
    QVERIFY(DrawView({}));
    const TSettingRec first = settei;
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    Form1->kaisiRF->setFocus();
    Form1->kaisiRF->SetText("-1");
    Form1->kaisiIF->SetText("-1");
    Form1->rangeF->SetText("2");
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QVERIFY(drawing.load());  // it cannot end while no events are run
    const TSettingRec second = settei;
    const std::uint64_t latest = drawRequests.Latest();
    Form1->kaisiRF->setFocus();
    QTest::keyClick(Form1->kaisiRF, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(PanelTexts(), PanelTextsOf(first));
    QVERIFY(SameRecord(settei, second));
    QCOMPARE(drawRequests.Latest(), latest);
    QVERIFY(!Form1->KB1->Enabled());
    QVERIFY(Form1->KN1->Enabled());
    QVERIFY(WaitForTheDrawing());
    QCOMPARE(settei.range, 2.0_x);  // the picture went on with its own view
    // Forward by its shortcut, now drawn.
    QTest::keyClick(Form1->kaisiRF, Qt::Key_Right, Qt::AltModifier);
    QVERIFY(WaitForTheDrawing());
    QVERIFY(SameRecord(settei, second));
    QVERIFY(!Form1->KN1->Enabled());
    QVERIFY(scripted->asked.empty());
  }

  // Without draw-on-load, Back only fills the panel: the picture on screen
  // keeps its entry. A drawing started then follows that entry, whatever
  // starts it; drawing the entry that Back showed goes to it instead.
  void backWithoutDrawOnLoadKeepsTheEntryOnScreen_data() {
    QTest::addColumn<QString>("starter");
    QTest::addColumn<int>("entries");  // afterwards
    QTest::newRow("a click") << "click" << 4;
    QTest::newRow("the wheel") << "wheel" << 4;
    QTest::newRow("the start button, the panel edited") << "edited" << 4;
    QTest::newRow("the start button, the entry shown") << "shown" << 3;
  }
  void backWithoutDrawOnLoadKeepsTheEntryOnScreen() {
    QFETCH(QString, starter);
    QFETCH(int, entries);
    std::vector<TSettingRec> drawn;
    for (const QStringList& v :
         {QStringList{}, QStringList{"-1", "-1", "2"}, QStringList{"-0.5", "-0.5", "1"}}) {
      QVERIFY(DrawView(v));
      drawn.push_back(settei);
    }
    Form1->KD1->trigger();  // off
    Form1->KB1->trigger();
    Form1->KB1->trigger();
    QVERIFY(!drawing.load());
    QCOMPARE(PanelTexts(), PanelTextsOf(drawn[0]));
    QVERIFY(SameRecord(settei, drawn[2]));
    QVERIFY(!Form1->KB1->Enabled());
    QVERIFY(Form1->KN1->Enabled());

    if (starter == "click") {
      QTest::mouseClick(Form1->screen, Qt::LeftButton, {}, QPoint(300, 100));
    } else if (starter == "wheel") {
      Wheel(300, 100, 120);
    } else {
      if (starter == "edited") {
        Form1->kaisiRF->SetText("-0.25");
        Form1->rangeF->SetText("0.5");
      }
      QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    }
    QVERIFY(WaitForTheDrawing());
    if (starter == "click" || starter == "wheel")  // relative to the picture on screen
      QCOMPARE(settei.range, drawn[2].range / Extended(2));
    if (starter != "shown") drawn.push_back(settei);

    QCOMPARE(viewHistory.Size(), static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i)
      QVERIFY(SameView(viewHistory.At(static_cast<std::size_t>(i)), drawn[static_cast<std::size_t>(i)]));
    const int at = starter == "shown" ? 0 : entries - 1;
    QCOMPARE(static_cast<int>(viewHistory.Position()), at);
    QCOMPARE(Form1->KB1->Enabled(), at > 0);
    QCOMPARE(Form1->KN1->Enabled(), at < entries - 1);

    // Back and Forward go on from the picture on screen: still without
    // drawing one step, then drawing with draw-on-load again.
    if (at > 0) {
      Form1->KB1->trigger();
      QVERIFY(!drawing.load());
      QCOMPARE(PanelTexts(), PanelTextsOf(drawn[static_cast<std::size_t>(at - 1)]));
      Form1->KD1->trigger();  // on
      Form1->KB1->trigger();
      QVERIFY(WaitForTheDrawing());
      QVERIFY(SameView(settei, drawn[static_cast<std::size_t>(at - 2)]));
    } else {
      Form1->KD1->trigger();  // on
      Form1->KN1->trigger();
      QVERIFY(WaitForTheDrawing());
      QVERIFY(SameView(settei, drawn[1]));
    }
    QCOMPARE(viewHistory.Size(), static_cast<std::size_t>(entries));
    QVERIFY(scripted->asked.empty());
  }

  // ---------------------------------------------------- views as text

  void copyPasteAndStartLeaveSetteiUnchanged() {
    const std::string path = dir->filePath("view.spk").toStdString();
    QVERIFY(WriteSettingFile(path, Sample(), SystemFileSaveOps()).ok());
    scripted->fileAnswers = {path};
    Form1->K2->trigger();
    QVERIFY(WaitForTheDrawing());
    const TSettingRec before = settei;
    const QStringList panel = PanelTexts();

    Form1->KY1->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), WriteViewText(before));
    QVERIFY(SameRecord(settei, before));
    QCOMPARE(PanelTexts(), panel);
    QVERIFY(!drawing.load());

    // Elsewhere, then back by the text.
    QVERIFY(DrawView({"-1", "-1", "2"}));
    Form1->KP1->trigger();
    QCOMPARE(PanelTexts(), panel);
    QVERIFY(WaitForTheDrawing());
    QVERIFY(SameRecord(settei, before));

    // Without draw-on-load, the start button draws it.
    QVERIFY(DrawView({"-1", "-1", "2"}));
    Form1->KD1->trigger();
    Form1->KP1->trigger();
    QVERIFY(!drawing.load());
    QCOMPARE(PanelTexts(), panel);
    QVERIFY(DrawView({}));
    QVERIFY(SameRecord(settei, before));
    scripted->asked.erase(scripted->asked.begin());  // the file dialog
    QVERIFY(scripted->asked.empty());
  }

  // The renderer's --view of a copied text draws the picture that its
  // --settings draws of the saved settings file, and that the window saved.
  void copiedTextDrawsWhatTheSavedFileDraws() {
    QVERIFY(DrawView({"-0.8", "0.05", "0.3"}));
    QTest::mouseClick(Form1->screen, Qt::LeftButton, {}, QPoint(123, 234));
    QVERIFY(WaitForTheDrawing());
    Wheel(321, 45, 120);
    QVERIFY(WaitForTheDrawing());
    Form1->KY1->trigger();
    const QString txt = dir->filePath("view.txt");
    {
      QFile f(txt);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QGuiApplication::clipboard()->text().toUtf8());
    }
    const QString spk = dir->filePath("view.spk");
    const QString shown = dir->filePath("shown.bmp");
    scripted->fileAnswers = {spk.toStdString(), shown.toStdString()};
    Form1->KS2->trigger();
    Form1->KS1->trigger();
    const auto render = [](const std::vector<std::string>& args) {
      fixtures::RendererChild child(args);
      const int raw = child.Wait(std::chrono::seconds(60));
      return raw != -1 && WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
    };
    QVERIFY(render({"--quiet", "--view", txt.toStdString(), "--bmp", dir->filePath("view.bmp").toStdString()}));
    QVERIFY(render({"--quiet", "--settings", spk.toStdString(), "--bmp", dir->filePath("settings.bmp").toStdString()}));
    const QByteArray fromView = ReadAll(dir->filePath("view.bmp"));
    QCOMPARE(fromView.size(), 54 + 400 * 400 * 3);
    QVERIFY(fromView == ReadAll(dir->filePath("settings.bmp")));
    QVERIFY(fromView == ReadAll(shown));
  }

  void badTextsAreRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString good = QString::fromStdString(WriteViewText([] {
      TSettingRec r;
      DefaultSetting(r);
      return r;
    }()));
    const QString head = "貼り付けた文字列は表示の設定ではありません。";
    QTest::newRow("coordinates only")
        << "-0.743643887 + 0.131825904i" << head + "（1 行目: 先頭の行が「sorapika-view 1」ではありません）";
    QTest::newRow("unknown key") << QString(good).replace("zoom = 2", "zoomy = 2")
                                 << head + "（16 行目: 知らないキー zoomy です）";
    QTest::newRow("bad number")
        << QString(good).replace("range = 2.5", "range = 2,5")
        << head + "（6 行目: range の値は -0.75 や 1e-300 のような 10 進数で書いてください）";
    QTest::newRow("missing key") << QString(good).replace("invert = 0\n", "")
                                 << head + "（15 行目: invert がありません）";
    const QString exact =
        "sorapika-view 1\n# deep\narithmetic = exact\nset = mandelbrot\ncentre-re = -0.75\n"
        "centre-im = 0.1\nwidth = 1e-40\nmax-count = 50000\njulia-re = 0\njulia-im = 0\n"
        "set-colour = 255 255 160\nouter-colour = 255 160 0\nboundary = 1\nred = 4 64\n"
        "green = 2 32\nblue = 0 0\ninvert = 0\nzoom = 2\n";
    QTest::newRow("exact view") << exact << QString::fromUtf8(kExactViewMessage);
    QTest::newRow("exact view, written by the writer")
        << QString::fromStdString(WriteViewText([] {
             ViewText v;
             DefaultSetting(v.rec);
             v.arithmetic = ViewArithmetic::kExact;
             v.exact = {"-0.75", "0.1", "1e-40", 50000};
             return v;
           }()))
        << QString::fromUtf8(kExactViewMessage);
    // A faulty exact text is refused by its fault, as the renderer would.
    QTest::newRow("exact view without its maximum count")
        << QString(exact).replace("max-count = 50000\n", "")
        << head + "（17 行目: max-count がありません）";
    QTest::newRow("exact view with a corner")
        << QString(exact).replace("centre-re = -0.75", "corner-re = -0.75")
        << head + "（5 行目: corner-re は arithmetic = exact の表示のキーではありません）";
    QTest::newRow("exact view of an unknown version")
        << QString(exact).replace("sorapika-view 1", "sorapika-view 2")
        << head + "（1 行目: 表示の文字列の版 2 は読めません（読めるのは sorapika-view 1））";
  }
  void badTextsAreRefused() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    PasteShowsOnly([&] { QGuiApplication::clipboard()->setText(text); }, message);
  }

  void pasteWithNoTextOnTheClipboard_data() {
    QTest::addColumn<QString>("content");
    QTest::newRow("an empty clipboard") << "cleared";
    QTest::newRow("an empty text") << "empty text";
    QTest::newRow("an image only") << "image";
    QTest::newRow("data of another kind only") << "other";
  }
  void pasteWithNoTextOnTheClipboard() {
    QFETCH(QString, content);
    PasteShowsOnly(
        [&] {
          QClipboard* clipboard = QGuiApplication::clipboard();
          clipboard->setText("sorapika-view 1");  // something before
          if (content == "cleared") {
            clipboard->clear();
          } else if (content == "empty text") {
            clipboard->setText(QString());
          } else {
            auto* data = new QMimeData;
            if (content == "image") {
              QImage image(4, 4, QImage::Format_RGB32);
              image.fill(Qt::red);
              data->setImageData(image);
            } else {
              data->setData("application/octet-stream", QByteArray("sorapika-view 1\n"));
            }
            clipboard->setMimeData(data);
          }
          QVERIFY(clipboard->text().isEmpty());
        },
        QString::fromUtf8(kNoClipboardTextMessage));
  }

 private:
  // Fills the clipboard with `fill` and pastes: the one message `message`
  // is shown, and the panel, settei and the picture stay as they were.
  void PasteShowsOnly(const std::function<void()>& fill, const QString& message) {
    QVERIFY(DrawView({"-1", "-1", "2"}));
    Form1->kasanRF->SetText("0.5");  // an edit not yet drawn stays
    const QStringList panel = PanelTexts();
    const TSettingRec before = settei;
    const std::uint64_t latest = drawRequests.Latest();
    const std::size_t entries = viewHistory.Size();
    fill();
    Form1->KP1->trigger();
    QCOMPARE(scripted->Messages(), std::vector<std::string>{message.toStdString()});
    QCOMPARE(PanelTexts(), panel);
    QVERIFY(SameRecord(settei, before));
    QCOMPARE(drawRequests.Latest(), latest);
    QCOMPARE(viewHistory.Size(), entries);
    QVERIFY(!drawing.load());
  }

  std::unique_ptr<QTemporaryDir> dir;
  std::unique_ptr<ScriptedDialogs> scripted;
  std::unique_ptr<ScopedDialogs> scope;
};

QTEST_MAIN(ViewsTest)
#include "views_test.moc"

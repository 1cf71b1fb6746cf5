// A soak of the window and its worker (offscreen platform, the real TForm1):
// random sequences of starts (Button1), stops (Button1 while drawing, at a
// row or at a random moment), clicks in the picture, stops followed by a
// start within one row (two clicks of Button1 with no event run between
// them, or a stop and StartDrawing), stores and recalls of a memory slot
// with draw-on-load, and closing the window in the middle of a drawing (it
// is destroyed and a new one created).
//
// Every hand-off of the worker is one queued call to the application object;
// an event filter looks at the window before each: the caption of Button1
// and the File menu go round start/enabled, stop/enabled, stop/disabled,
// start/disabled; lines are painted only in the stop/disabled state, one per
// hand-off, upwards from the bottom line, each with the rule's counts in its
// colours. Once the worker is idle: no hang, the start caption and the File
// menu enabled, rows 0..k of countGrid equal to EscapeCount's and painted in
// CountColor's colours, -1 and black above, k as the step asked for. After a
// close: the destruction returns at once, and nothing reaches the new window.
//
// Bounded by SORAPIKA_SOAK_SEQUENCES and SORAPIKA_SOAK_SECONDS;
// SORAPIKA_SOAK_SEED repeats a run (the seed is printed on failure).
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/rule/color.h"
#include "engine/rule/drawparam.h"
#include "engine/rule/escape.h"
#include "engine/number/extended.h"
#include "engine/number/numtext.h"
#include "engine/pipeline/renderworker.h"
#include "engine/view/settings.h"
#include "platform/dialogs.h"
#include "tests/support/scripteddialogs.h"
#include "platform/picturefile.h"
#include "platform/thread.h"
#include "tests/support/soak_support.h"
#include "tests/ui/window_support.h"
#include "ui/drawing.h"
#include "ui/form1.h"
#include "ui/settingpanel.h"
#include "tests/support/ext_literal.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kDefaultSeed = 0x50a1'4a11'0001ULL;
constexpr int kDefaultSequences = 300;
constexpr int kDefaultSeconds = 60;
// A wait for the worker that does not end is a hang; every wait ends as
// soon as its event occurs.
constexpr int kEventGuardMs = 60000;
// Closing waits at most for the row in progress.
constexpr qint64 kPromptCloseMs = 10000;

// The window's state as the caption of Button1 and the File menu give it.
enum class Phase { kIdle, kCaptioned, kDrawing, kEnding, kOther };

QString PhaseName(Phase p) {
  switch (p) {
    case Phase::kIdle: return QStringLiteral("start caption, menu enabled");
    case Phase::kCaptioned: return QStringLiteral("stop caption, menu enabled");
    case Phase::kDrawing: return QStringLiteral("stop caption, menu disabled");
    case Phase::kEnding: return QStringLiteral("start caption, menu disabled");
    case Phase::kOther: return QStringLiteral("unknown caption");
  }
  return QStringLiteral("?");
}

Phase Next(Phase p) {
  switch (p) {
    case Phase::kIdle: return Phase::kCaptioned;
    case Phase::kCaptioned: return Phase::kDrawing;
    case Phase::kDrawing: return Phase::kEnding;
    case Phase::kEnding: return Phase::kIdle;
    case Phase::kOther: return Phase::kOther;
  }
  return Phase::kOther;
}

// What the window shows.
struct Seen {
  Phase phase = Phase::kIdle;
  int painted = 0;  // painted lines
  int bottom = 0;   // painted lines counted up from the bottom line
};

Seen Look() {
  Seen s;
  const std::string caption = Form1->Button1->Caption();
  const bool menu = Form1->K1->Enabled();
  if (caption == kStartCaption)
    s.phase = menu ? Phase::kIdle : Phase::kEnding;
  else if (caption == kStopCaption)
    s.phase = menu ? Phase::kCaptioned : Phase::kDrawing;
  else
    s.phase = Phase::kOther;
  if (!Form1->screen->HasPicture()) return s;
  const QImage& p = Form1->screen->Picture();
  bool bottom = true;
  for (int y = kPictureSize - 1; y >= 0; --y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(p.constScanLine(y));
    // No colour of the soak's views is black (checked at each start).
    const bool painted = !Black(line[0]) || !Black(line[199]) || !Black(line[399]);
    if (painted) ++s.painted;
    if (painted && bottom) ++s.bottom;
    if (!painted) bottom = false;
  }
  return s;
}

// Every seventh cell: enough to tell whether the worker wrote the grid.
std::vector<std::int32_t> GridSample() {
  std::vector<std::int32_t> cells;
  for (std::size_t i = 0; i < kPictureSize * kPictureSize; i += 7) cells.push_back(countGrid[i].load());
  return cells;
}

int CountedRows() {
  int n = 0;
  while (n < kPictureSize && CountAt(0, n) != kNotComputed) ++n;
  return n;
}

void ClickButton1() { QTest::mouseClick(Form1->Button1, Qt::LeftButton); }

// A view of the pool with its colour choices.
struct Pick {
  const soak::View* view;
  bool hanten;
  int kyoukai;
};

void ShowView(const Pick& p) {
  Form1->kaisiRF->SetText(p.view->kaisiR);
  Form1->kaisiIF->SetText(p.view->kaisiI);
  Form1->rangeF->SetText(p.view->range);
  Form1->ComboBox1->SetItemIndex(p.view->julia ? 1 : 0);
  Form1->hantenC->SetChecked(p.hanten);
  Form1->kyoukaiM->SetItemIndex(p.kyoukai);
}

struct Outcome {
  enum Kind { kFinished, kStoppedAt, kStopped } kind = kFinished;
  int row = 399;
  static Outcome Finished() { return {}; }
  static Outcome StoppedAt(int r) { return {kStoppedAt, r}; }
  static Outcome Stopped() { return {kStopped, -1}; }
};

constexpr std::int32_t kHalves[] = {400, 200, 100, 50};

class Soak : public QObject {
 public:
  Soak(const soak::Options& o, ScriptedDialogs& dialogs)
      : options_(o), rng_(o.seed), dog_(o.seed), dialogs_(dialogs) {
    moment_.setSingleShot(true);
    connect(&moment_, &QTimer::timeout, this, [this] {
      if (momentAction_) momentAction_();
    });
    qApp->installEventFilter(this);
  }
  ~Soak() override { qApp->removeEventFilter(this); }

  // Runs the sequences in a new window; returns the first failure.
  QString Run() {
    SetExtendedPrecisionMode();
    OpenWindow();
    const auto begin = Clock::now();
    for (sequence_ = 0; sequence_ < options_.sequences && failure_.isEmpty(); ++sequence_) {
      if (Clock::now() - begin >= options_.budget) break;
      actions_.clear();
      const int steps = rng_.Int(1, 5);
      for (int i = 0; i < steps && failure_.isEmpty(); ++i) Step();
    }
    dog_.Arm("closing the last window", 120s);
    hook_ = nullptr;
    moment_.stop();
    delete Form1;
    QCoreApplication::processEvents();
    dog_.Disarm();
    std::printf("[ soak ] seed %llu: %d sequences, %d steps, %d drawings, %d closes in %.1f s\n",
                static_cast<unsigned long long>(options_.seed), sequence_, steps_, drawings_,
                closes_, std::chrono::duration<double>(Clock::now() - begin).count());
    static const char* const kNames[] = {"start", "stop at a row", "stop at a moment", "click",
                                         "stop and start", "recall", "close"};
    for (std::size_t i = 0; i < spent_.size(); ++i)
      std::printf("[ soak ]   %-16s %4d steps, %6.2f s\n", kNames[i], taken_[i],
                  std::chrono::duration<double>(spent_[i]).count());
    std::fflush(stdout);
    return failure_;
  }
  int sequences() const { return sequence_; }

 protected:
  // Before each hand-off (and any other queued call to the application).
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::MetaCall && Form1) OnHandOff();
    return false;
  }

 private:
  enum Action { kStart, kStopAtRow, kStopAtMoment, kClick, kStopThenStart, kRecall, kClose };

  void Step() {
    ++steps_;
    static constexpr std::array<int, 7> kWeights = {12, 16, 12, 10, 16, 10, 10};
    const auto action = static_cast<Action>(rng_.Weighted(kWeights));
    const auto begin = Clock::now();
    Arm();
    switch (action) {
      case kStart: StartStep(); break;
      case kStopAtRow: StopAtRowStep(); break;
      case kStopAtMoment: StopAtMomentStep(); break;
      case kClick: ClickStep(); break;
      case kStopThenStart: StopThenStartStep(); break;
      case kRecall: RecallStep(); break;
      case kClose: CloseStep(); break;
    }
    hook_ = nullptr;
    moment_.stop();
    momentAction_ = nullptr;
    Check(dialogs_.asked.empty(), "a message box was shown: " +
                                      QString::fromStdString(dialogs_.asked.empty()
                                                                 ? std::string()
                                                                 : dialogs_.asked.front().text));
    dog_.Disarm();
    spent_[action] += Clock::now() - begin;
    ++taken_[action];
    if (verbose_)
      std::printf("[ soak ] %d: %.3f s: %s\n", sequence_,
                  std::chrono::duration<double>(Clock::now() - begin).count(),
                  Actions().toUtf8().constData());
  }

  // --------------------------------------------------------------- views

  Pick PickView(bool slowAllowed) {
    for (;;) {
      const soak::View& v = soak::kViews[rng_.Int(0, soak::kViewCount - 1)];
      if (v.cost == soak::View::kSlow && !slowAllowed) continue;
      if (v.cost == soak::View::kMedium && !rng_.Chance(0.15)) continue;
      Note(QStringLiteral("view \"%1\"").arg(QString::fromUtf8(v.name)));
      return {&v, rng_.Chance(0.3), rng_.Int(0, 5)};
    }
  }
  Pick PickForStop() {
    if (rng_.Chance(0.3))
      for (const soak::View& v : soak::kViews)
        if (v.cost == soak::View::kSlow) {
          Note(QStringLiteral("view \"%1\"").arg(QString::fromUtf8(v.name)));
          return {&v, rng_.Chance(0.3), rng_.Int(0, 5)};
        }
    return PickView(false);
  }
  // A row at which to act: one of the first in a slow view.
  int RandomRow(const Pick& p) { return rng_.Int(0, p.view->cost == soak::View::kSlow ? 80 : 399); }

  // --------------------------------------------------------------- steps

  void StartStep() {
    const Pick p = PickView(false);
    Note("start");
    StartAndCheck(p);
  }

  void StartAndCheck(const Pick& p) {
    ShowView(p);
    Check(Act(ClickButton1) == 1, "Button1 started no drawing");
    Check(drawing.load(), "drawing is not raised after the start");
    Check(settei.range == soak::Real(p.view->range), "the start did not take the range typed");
    WaitAndCheck(Outcome::Finished());
  }

  // What the user does during a drawing that must change nothing of it.
  void DuringDrawing() {
    switch (rng_.Int(0, 5)) {
      case 0: {
        const QPoint at(rng_.Int(0, 399), rng_.Int(0, 399));
        const int zoom = rng_.Int(0, 3);
        Note(QStringLiteral("click at (%1, %2), zoom %3, while drawing").arg(at.x()).arg(at.y()).arg(zoom));
        Form1->ComboBox2->SetItemIndex(zoom);
        Unchanged([&] { QTest::mouseClick(Form1->screen, Qt::LeftButton, {}, at); }, false);
        break;
      }
      case 1:
        Note("StartDrawing while drawing");
        Unchanged(StartDrawing, false);
        break;
      case 2: {
        const int slot = rng_.Int(0, 2);
        if (!stored_[static_cast<std::size_t>(slot)]) break;
        Note(QStringLiteral("recall slot %1 while drawing").arg(slot + 1));
        Unchanged([&] { QTest::mouseClick(Recall(slot), Qt::LeftButton); }, true);
        break;
      }
      case 3: {
        const int slot = rng_.Int(0, 2);
        Note(QStringLiteral("store slot %1 while drawing").arg(slot + 1));
        Store(slot);
        break;
      }
      default:
        break;
    }
  }

  // Runs `f` during a drawing: no new request, the same draw parameters and
  // settings, zoom and view fields (but a recall, `recall`, shows a slot in
  // the panel, its zoom index in settei too).
  void Unchanged(const std::function<void()>& f, bool recall) {
    Sample();
    const TSettingRec before = settei;
    const TDrawParam param = drawParam;
    const std::uint64_t latest = drawRequests.Latest();
    const std::int32_t half = zoomHalf;
    const auto fields = [] {
      return Form1->kaisiRF->Text() + "|" + Form1->kaisiIF->Text() + "|" + Form1->rangeF->Text();
    };
    const std::string shown = fields();
    f();
    Resync();
    TSettingRec expected = before;
    if (recall) expected.kakudai = settei.kakudai;
    if (!recall) Check(fields() == shown, "the view fields changed during a drawing");
    Check(zoomHalf == half, "zoomHalf changed during a drawing");
    Check(drawRequests.Latest() == latest, "a request was made during a drawing");
    Check(SameRecord(settei, expected), "settei changed during a drawing");
    Check(drawParam.range == param.range && drawParam.kaisiR == param.kaisiR &&
              drawParam.kaisiI == param.kaisiI,
          "drawParam changed during a drawing");
    Check(drawing.load(), "the drawing was stopped");
  }

  void StopAtRowStep() {
    const Pick p = PickForStop();
    const int k = RandomRow(p);
    Note(QStringLiteral("stop before the hand-off of row %1").arg(k));
    ShowView(p);
    bool fired = false;
    hook_ = [this, k, &fired](const Seen& s) {
      if (s.phase != Phase::kDrawing || s.painted != k) return false;
      fired = true;
      if (rng_.Chance(0.5)) DuringDrawing();
      Act(ClickButton1);
      Check(!drawing.load(), "Button1 did not lower drawing");
      return true;
    };
    Check(Act(ClickButton1) == 1, "Button1 started no drawing");
    WaitAndCheck(Outcome::StoppedAt(k));
    Check(fired, QStringLiteral("row %1 was never handed over").arg(k));
  }

  void StopAtMomentStep() {
    const Pick p = PickForStop();
    ShowView(p);
    if (rng_.Chance(0.25)) {
      // Before the worker has even begun: it still draws row 0.
      Note("start and stop with no event between");
      Check(Act(ClickButton1) == 1, "Button1 started no drawing");
      Act(ClickButton1);
      Check(!drawing.load(), "Button1 did not lower drawing");
      WaitAndCheck(Outcome::StoppedAt(0));
      return;
    }
    const int ms = rng_.Int(0, 40);
    Note(QStringLiteral("stop after %1 ms").arg(ms));
    bool fired = false, stopped = false;
    momentAction_ = [&] {
      fired = true;
      if (!drawing.load()) return;  // ended already
      stopped = true;
      Act(ClickButton1);
    };
    Check(Act(ClickButton1) == 1, "Button1 started no drawing");
    moment_.start(ms);
    if (!ProcessEventsUntil([&] { return fired || Failed(); }, kEventGuardMs))
      return Fail("the timer did not fire (hang)");
    WaitAndCheck(stopped ? Outcome::Stopped() : Outcome::Finished());
  }

  // A click that keeps the next view cheap: in a view far from the set.
  bool PickClick(int& zoom, QPoint& at) {
    for (int tries = 0; tries < 50; ++tries) {
      const int z = rng_.Int(0, 3);
      const int x = rng_.Int(0, 399), y = rng_.Int(0, 399);
      const Extended h = kHalves[z];
      const Extended r = (x - h) * settei.range * 0.0025_x + settei.kaisiR;
      const Extended i = (399 - y - h) * settei.range * 0.0025_x + settei.kaisiI;
      if (soak::FarFromTheSet(r, i, settei.range / (200.0_x / h))) {
        zoom = z;
        at = QPoint(x, y);
        return true;
      }
    }
    return false;
  }

  bool InFarView() const {
    return settei.mandel && soak::FarFromTheSet(settei.kaisiR, settei.kaisiI, settei.range);
  }

  void ClickStep() {
    if (!InFarView()) {
      Note("start of a view far from the set");
      StartAndCheck({&soak::kViews[rng_.Int(0, 2)], rng_.Chance(0.3), rng_.Int(0, 5)});
      if (Failed()) return;
    }
    int zoom = 2;
    QPoint at(200, 199);  // X 2 in the middle: inside the view on screen
    PickClick(zoom, at);
    static constexpr Qt::MouseButton kButtons[] = {Qt::LeftButton, Qt::RightButton,
                                                   Qt::MiddleButton};
    const Qt::MouseButton button = kButtons[rng_.Int(0, 2)];
    Note(QStringLiteral("click at (%1, %2), zoom %3").arg(at.x()).arg(at.y()).arg(zoom));
    Form1->ComboBox2->SetItemIndex(zoom);
    const Extended range = settei.range;
    Check(Act([&] { QTest::mouseClick(Form1->screen, button, {}, at); }) == 1,
           "the click started no drawing");
    Check(settei.range == range / (200.0_x / kHalves[zoom]), "the click's range");
    Check(settei.kakudai == zoom && zoomHalf == kHalves[zoom], "the click's zoom");
    WaitAndCheck(Outcome::Finished());
  }

  void StopThenStartStep() {
    const Pick a = PickForStop();
    const Pick b = PickView(false);
    const int how = rng_.Int(0, 2);
    // Stop, then start b with no event run between: Button1 twice, or
    // Button1 and StartDrawing, or Button1 and a click in the picture.
    auto restart = [this, b, how] {
      ClickButton1();
      if (how == 2 && InFarView()) {
        int zoom = 2;
        QPoint at(200, 199);
        PickClick(zoom, at);
        Form1->ComboBox2->SetItemIndex(zoom);
        QTest::mouseClick(Form1->screen, Qt::LeftButton, {}, at);
        return;
      }
      ShowView(b);
      if (how == 1)
        StartDrawing();
      else
        ClickButton1();
    };
    static const char* const kHow[] = {"Button1 twice", "Button1 and StartDrawing",
                                       "Button1 and a click"};
    ShowView(a);
    bool restarted = false;
    const std::uint64_t first = drawRequests.Latest();
    switch (rng_.Int(0, 2)) {
      case 0: {
        const int k = RandomRow(a);
        Note(QStringLiteral("%1 before the hand-off of row %2").arg(QString::fromUtf8(kHow[how])).arg(k));
        hook_ = [this, k, restart, &restarted](const Seen& s) {
          if (s.phase != Phase::kDrawing || s.painted != k) return false;
          restarted = true;
          Check(Act(restart) == 1, "the restart made no request");
          return true;
        };
        Check(Act(ClickButton1) == 1, "Button1 started no drawing");
        break;
      }
      case 1:
        Note(QStringLiteral("start, then %1, with no event between").arg(QString::fromUtf8(kHow[how])));
        Check(Act(ClickButton1) == 1, "Button1 started no drawing");
        restarted = true;
        Check(Act(restart) == 1, "the restart made no request");
        break;
      case 2: {
        const int ms = rng_.Int(0, 40);
        Note(QStringLiteral("%1 after %2 ms").arg(QString::fromUtf8(kHow[how])).arg(ms));
        bool fired = false;
        momentAction_ = [&] {
          fired = true;
          if (!drawing.load()) return;  // ended already: nothing to stop
          restarted = true;
          Check(Act(restart) == 1, "the restart made no request");
        };
        Check(Act(ClickButton1) == 1, "Button1 started no drawing");
        moment_.start(ms);
        if (!ProcessEventsUntil([&] { return fired || Failed(); }, kEventGuardMs))
          return Fail("the timer did not fire (hang)");
        break;
      }
    }
    WaitAndCheck(Outcome::Finished());
    if (restarted)
      Check(drawRequests.Latest() == first + 2, "not two requests for a stop and a start");
  }

  TButton* Recall(int slot) {
    TButton* const recalls[] = {Form1->R1B, Form1->R2B, Form1->R3B};
    return recalls[slot];
  }
  const TSettingRec& Slot(int slot) {
    const TSettingRec* const records[] = {&kioku1, &kioku2, &kioku3};
    return *records[slot];
  }
  void Store(int slot) {
    TButton* const stores[] = {Form1->M1B, Form1->M2B, Form1->M3B};
    QTest::mouseClick(stores[slot], Qt::LeftButton);
    Check(SameRecord(Slot(slot), settei), "the store did not copy settei");
    Check(Recall(slot)->Enabled(), "the recall button is not enabled after a store");
    stored_[static_cast<std::size_t>(slot)] = true;
    storedSlow_[static_cast<std::size_t>(slot)] = !InCheapView();
  }
  // settei is a view whose whole drawing is cheap.
  bool InCheapView() const {
    for (const soak::View& v : soak::kViews)
      if (v.cost != soak::View::kCheap && settei.kaisiR == soak::Real(v.kaisiR) &&
          settei.kaisiI == soak::Real(v.kaisiI) && settei.range == soak::Real(v.range))
        return false;
    return true;
  }

  void RecallStep() {
    const int slot = rng_.Int(0, 2);
    const auto i = static_cast<std::size_t>(slot);
    if (!stored_[i] || storedSlow_[i] || rng_.Chance(0.3)) {
      if (!InCheapView()) {
        Note("start");
        StartAndCheck(PickView(false));
        if (Failed()) return;
      }
      Note(QStringLiteral("store slot %1").arg(slot + 1));
      Store(slot);
      if (rng_.Chance(0.5)) {
        Note("start");
        StartAndCheck(PickView(false));
        if (Failed()) return;
      }
    }
    const TSettingRec rec = Slot(slot);
    if (rng_.Chance(0.15)) {
      // Draw-on-load off: the slot is only shown.
      Note(QStringLiteral("recall slot %1 with draw-on-load off").arg(slot + 1));
      Form1->KD1->trigger();
      Check(!Form1->KD1->Checked(), "KD1 did not toggle");
      TSettingRec expected = settei;
      expected.kakudai = rec.kakudai;
      Check(Act([&] { QTest::mouseClick(Recall(slot), Qt::LeftButton); }) == 0,
            "a recall with draw-on-load off made a request");
      Check(SameRecord(settei, expected), "a recall with draw-on-load off changed settei");
      Check(Form1->rangeF->Text() == RealToText(rec.range), "the recalled range is not shown");
      Form1->KD1->trigger();
      Check(Form1->KD1->Checked(), "KD1 did not toggle back");
      return;
    }
    Note(QStringLiteral("recall slot %1").arg(slot + 1));
    Check(Act([&] { QTest::mouseClick(Recall(slot), Qt::LeftButton); }) == 1,
           "the recall with draw-on-load made no request");
    Check(SameRecord(settei, rec), "the recall did not start the slot's settings");
    const TDrawParam want = DeriveDrawParam(rec);
    Check(drawParam.kaisiR == want.kaisiR && drawParam.kaisiI == want.kaisiI &&
              drawParam.range == want.range && drawParam.mandel == want.mandel,
          "the recall's draw parameters");
    WaitAndCheck(Outcome::Finished());
  }

  void CloseStep() {
    const Pick p = PickForStop();
    const int moment = rng_.Int(0, 4);
    bool closeNow = false;
    ShowView(p);
    switch (moment) {
      case 0:
        Note("close while idle");
        closeNow = true;
        break;
      case 1:
        Note("start and close with no event between");
        Check(Act(ClickButton1) == 1, "Button1 started no drawing");
        closeNow = true;
        break;
      case 2: {
        const int k = RandomRow(p);
        Note(QStringLiteral("close after the hand-off of row %1").arg(k));
        hook_ = [k, &closeNow](const Seen& s) {
          if (s.phase != Phase::kDrawing || s.painted != k) return false;
          closeNow = true;
          return true;
        };
        Check(Act(ClickButton1) == 1, "Button1 started no drawing");
        break;
      }
      case 3: {
        // With the stop caption shown, before the menu is disabled.
        Note("close after the stop caption");
        hook_ = [&closeNow](const Seen& s) {
          if (s.phase != Phase::kCaptioned) return false;
          closeNow = true;
          return true;
        };
        Check(Act(ClickButton1) == 1, "Button1 started no drawing");
        break;
      }
      case 4: {
        const int ms = rng_.Int(0, 60);
        Note(QStringLiteral("close after %1 ms").arg(ms));
        momentAction_ = [&closeNow] { closeNow = true; };
        Check(Act(ClickButton1) == 1, "Button1 started no drawing");
        moment_.start(ms);
        break;
      }
    }
    if (Failed()) return;
    // (The drawing may end first: then the window is closed idle.)
    if (!ProcessEventsUntil([&] { return closeNow || Idle() || Failed(); }, kEventGuardMs))
      return Fail("the drawing neither reached the moment nor ended (hang)");
    if (Failed()) return;
    CloseAndReopen();
  }

  void CloseAndReopen() {
    ++closes_;
    Sample();
    const Seen seen = seen_;
    const bool started = startedInWindow_, clean = lastStartClean_;
    const bool begun = begunSinceStart_ > 0;
    hook_ = nullptr;
    QElapsedTimer timer;
    timer.start();
    Form1->close();
    delete Form1;
    const qint64 ms = timer.elapsed();
    Check(ms < kPromptCloseMs, QStringLiteral("closing took %1 ms").arg(ms));
    Check(Form1 == nullptr, "Form1 is set after the window's destruction");
    Check(rowBitmap == nullptr, "rowBitmap is not freed");
    Check(!drawing.load(), "drawing is raised after the close");

    // The worker has been halted where it stood: nothing more was counted.
    if (started && clean) {
      if (!begun || seen.phase == Phase::kCaptioned) {
        Check(GridSample() == gridAtStart_,
              QStringLiteral("the grid changed before the drawing began (%1)")
                  .arg(PhaseName(seen.phase)));
      } else {
        const int counted = CountedRows();
        const int most = seen.phase == Phase::kDrawing ? seen.painted + 1 : seen.painted;
        Check(counted >= seen.painted && counted <= std::min(most, kPictureSize),
              QStringLiteral("%1 rows counted, %2 painted, closed in phase %3")
                  .arg(counted)
                  .arg(seen.painted)
                  .arg(PhaseName(seen.phase)));
        CheckCounts(counted - 1);
      }
    }

    // The queued hand-offs of the old worker run now and change nothing in
    // the new window.
    const std::uint64_t latest = drawRequests.Latest();
    OpenWindow();
    Check(ProcessEventsUntil([&] { return Idle() || Failed(); }, kEventGuardMs),
          "the new window is not idle");
    QCoreApplication::processEvents();
    Check(!Form1->screen->HasPicture(), "the old worker painted into the new window");
    Check(Look().phase == Phase::kIdle, "the new window's caption or File menu changed");
    Check(drawRequests.Latest() == latest, "a request was made after the close");
    const std::vector<std::int32_t> cells = GridSample();
    Check(std::all_of(cells.begin(), cells.end(), [](std::int32_t v) { return v == kNotComputed; }),
          "the grid is written after the close");
  }

  void OpenWindow() {
    new TForm1;
    startedInWindow_ = false;
    lastStartClean_ = false;
    begunSinceStart_ = 0;
    stored_ = {};
    storedSlow_ = {};
    Resync();
    Form1->show();
    Check(QTest::qWaitForWindowExposed(Form1), "the window is not shown");
  }

  // ------------------------------------------------------ the hand-offs

  void OnHandOff() {
    Sample();
    if (hook_ && !Failed()) {
      auto hook = std::move(hook_);
      hook_ = nullptr;
      if (!hook(seen_) && !hook_) hook_ = std::move(hook);
    }
  }

  // The window now, against the last look: what one hand-off may have
  // changed (at most one has run since).
  void Sample() {
    const Seen s = Look();
    Check(s.painted == s.bottom, QStringLiteral("%1 lines painted, %2 of them from the bottom")
                                     .arg(s.painted)
                                     .arg(s.bottom));
    Check(s.phase != Phase::kOther, "Button1's caption is neither start nor stop");
    const Seen& a = seen_;
    if (a.phase == Phase::kIdle && s.phase == Phase::kCaptioned) ++begunSinceStart_;
    Check(s.phase == a.phase || s.phase == Next(a.phase),
          QStringLiteral("one hand-off went from \"%1\" to \"%2\"")
              .arg(PhaseName(a.phase), PhaseName(s.phase)));
    if (a.phase == Phase::kDrawing && s.phase == Phase::kDrawing)
      Check(s.painted == a.painted || s.painted == a.painted + 1,
            QStringLiteral("one hand-off went from %1 to %2 painted lines")
                .arg(a.painted)
                .arg(s.painted));
    else
      Check(s.painted == a.painted,
            QStringLiteral("lines painted by a hand-off from \"%1\"").arg(PhaseName(a.phase)));
    if (s.painted == a.painted + 1) CheckRow(s.painted - 1);
    seen_ = s;
  }

  // Row r as painted: the rule's counts of drawParam, in their colours.
  void CheckRow(int r) {
    const soak::ExpectedCounts::Row& want = expected_.Of(drawParam, r);
    const QImage& p = Form1->screen->Picture();
    const QRgb* line = reinterpret_cast<const QRgb*>(p.constScanLine(kPictureSize - 1 - r));
    for (int x = 0; x < kPictureSize; ++x) {
      const std::int32_t v = CountAt(x, r);
      if (v != want[static_cast<std::size_t>(x)])
        return Fail(QStringLiteral("row %1 column %2 painted with count %3, the rule gives %4")
                        .arg(r)
                        .arg(x)
                        .arg(v)
                        .arg(want[static_cast<std::size_t>(x)]));
      if (line[x] != PackedToRgb(CountColor(v, drawParam)))
        return Fail(QStringLiteral("row %1 column %2 not in CountColor's colour").arg(r).arg(x));
    }
  }

  // ------------------------------------------------------------- actions

  // Runs a user action; returns the number of requests it made. What the
  // last hand-off did is checked first; the window is looked at again
  // afterwards, as the action (a start fills the picture black) is not a
  // hand-off.
  int Act(const std::function<void()>& action) {
    Sample();
    const bool wasIdle = Idle();
    const std::uint64_t before = drawRequests.Latest();
    const std::vector<std::int32_t> grid = wasIdle ? GridSample() : std::vector<std::int32_t>();
    action();
    const auto made = static_cast<int>(drawRequests.Latest() - before);
    if (made > 0) {
      ++drawings_;
      startedInWindow_ = true;
      begunSinceStart_ = 0;
      lastStartClean_ = wasIdle && made == 1;
      gridAtStart_ = grid;
      // A painted line must differ from the black of a cleared picture.
      for (std::int32_t n = 2; n <= kMaxCount; ++n)
        if (Black(PackedToRgb(CountColor(n, drawParam))))
          Fail(QStringLiteral("count %1 is black in this view: the soak cannot see it").arg(n));
    }
    Resync();
    return made;
  }

  void Resync() {
    if (Form1) seen_ = Look();
  }

  // The worker has ended the drawing of the last start: it began one since
  // (the stop caption came), and the flag is down with the start caption
  // and the File menu enabled. (No step stops a drawing whose request the
  // worker may not have taken while an earlier one was still being drawn.)
  bool Idle() const { return DrawingEnded() && (!startedInWindow_ || begunSinceStart_ > 0); }

  void WaitAndCheck(const Outcome& want) {
    if (Failed()) return;
    if (!ProcessEventsUntil([&] { return Idle() || Failed(); }, kEventGuardMs))
      return Fail(QStringLiteral("the drawing did not end (hang): %1, drawing %2, %3 drawings "
                                 "begun since the last start, %4 rows counted, %5 painted")
                      .arg(PhaseName(Look().phase))
                      .arg(drawing.load() ? "raised" : "lowered")
                      .arg(begunSinceStart_)
                      .arg(CountedRows())
                      .arg(Look().painted));
    if (Failed()) return;
    // Nothing is left to come.
    const Seen before = Look();
    QCoreApplication::processEvents();
    const Seen after = Look();
    Check(after.phase == Phase::kIdle && after.painted == before.painted,
          "the window changed after the drawing had ended");
    Check(Form1->Button1->Caption() == "開 始(&G)", "Button1 does not read 開 始(&G)");
    Check(Form1->K1->Enabled(), "the File menu is disabled after the drawing");
    Check(!drawing.load(), "drawing is raised after the drawing");

    const int last = CountedRows() - 1;
    switch (want.kind) {
      case Outcome::kFinished:
        Check(last == 399, QStringLiteral("the drawing ended after row %1").arg(last));
        break;
      case Outcome::kStoppedAt:
        Check(last == want.row,
              QStringLiteral("stopped after row %1, not row %2").arg(last).arg(want.row));
        break;
      case Outcome::kStopped:
        Check(last >= 0, "no row counted");
        break;
    }
    Check(after.painted == last + 1,
          QStringLiteral("%1 lines painted, %2 rows counted").arg(after.painted).arg(last + 1));
    CheckCounts(last);
    CheckPicture(last);
  }

  // Rows 0..last of countGrid hold the rule's counts of drawParam; the rows
  // above hold -1.
  void CheckCounts(int last) {
    for (int r = 0; r < kPictureSize && !Failed(); ++r) {
      const soak::ExpectedCounts::Row* want = r <= last ? &expected_.Of(drawParam, r) : nullptr;
      for (int x = 0; x < kPictureSize; ++x) {
        const std::int32_t v = CountAt(x, r);
        const std::int32_t w = want ? (*want)[static_cast<std::size_t>(x)] : kNotComputed;
        if (v != w)
          return Fail(QStringLiteral("countGrid[%1][%2] holds %3, not %4 (last row %5)")
                          .arg(x)
                          .arg(r)
                          .arg(v)
                          .arg(w)
                          .arg(last));
      }
    }
  }

  // The picture: rows 0..last in CountColor's colours, black above.
  void CheckPicture(int last) {
    const QImage& p = Form1->screen->Picture();
    if (p.size() != QSize(kPictureSize, kPictureSize)) return Fail("the picture is not 400 x 400");
    for (int r = 0; r < kPictureSize && !Failed(); ++r) {
      const QRgb* line = reinterpret_cast<const QRgb*>(p.constScanLine(kPictureSize - 1 - r));
      for (int x = 0; x < kPictureSize; ++x) {
        const QRgb want = r <= last ? PackedToRgb(CountColor(CountAt(x, r), drawParam)) : 0u;
        if ((line[x] & 0xFFFFFFu) != (want & 0xFFFFFFu))
          return Fail(QStringLiteral("picture pixel (%1, %2) is %3, not %4")
                          .arg(x)
                          .arg(kPictureSize - 1 - r)
                          .arg(line[x] & 0xFFFFFFu, 6, 16, QChar('0'))
                          .arg(want & 0xFFFFFFu, 6, 16, QChar('0')));
      }
    }
  }

  // ------------------------------------------------------------ failures

  bool Failed() const { return !failure_.isEmpty(); }
  void Check(bool ok, const QString& what) {
    if (!ok) Fail(what);
  }
  void Fail(const QString& what) {
    if (Failed()) return;
    failure_ = QStringLiteral("seed %1, sequence %2: %3\n  steps: %4")
                   .arg(options_.seed)
                   .arg(sequence_)
                   .arg(what, Actions());
  }
  void Note(const QString& a) {
    actions_.push_back(a);
    Arm();
  }
  void Arm() {
    dog_.Arm(QStringLiteral("seed %1, sequence %2: %3")
                 .arg(options_.seed)
                 .arg(sequence_)
                 .arg(Actions())
                 .toStdString(),
             120s);
  }
  QString Actions() const { return actions_.join("; "); }

  const soak::Options options_;
  soak::Rng rng_;
  soak::Watchdog dog_;
  ScriptedDialogs& dialogs_;
  soak::ExpectedCounts expected_;

  Seen seen_;                       // the window as last looked at
  std::function<bool(const Seen&)> hook_;  // true: it acted and is done
  QTimer moment_;
  std::function<void()> momentAction_;

  bool startedInWindow_ = false;
  bool lastStartClean_ = false;  // the worker was idle at the last start
  int begunSinceStart_ = 0;      // idle -> stop caption since the last start
  std::vector<std::int32_t> gridAtStart_;
  std::array<bool, 3> stored_{};
  std::array<bool, 3> storedSlow_{};

  QStringList actions_;
  QString failure_;
  int sequence_ = 0;
  int steps_ = 0;
  int drawings_ = 0;
  int closes_ = 0;
  std::array<Clock::duration, 7> spent_{};
  std::array<int, 7> taken_{};
  // SORAPIKA_SOAK_VERBOSE=1: every step with its time.
  const bool verbose_ = soak::EnvironmentNumber("SORAPIKA_SOAK_VERBOSE", 0) != 0;
};

}  // namespace

class SoakTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    SetDecimalSeparator(".");
    QApplication::setQuitOnLastWindowClosed(false);
    // These tests watch every hand-off as its own posted event.
    TThread::handOffSpins.burst = std::chrono::microseconds(0);
  }

  void randomSequences() {
    const soak::Options options =
        soak::OptionsFromEnvironment(kDefaultSeed, kDefaultSequences, kDefaultSeconds);
    ScriptedDialogs dialogs;
    ScopedDialogs scope(dialogs);
    Soak soak(options, dialogs);
    const QString failure = soak.Run();
    if (!failure.isEmpty())
      QFAIL(qPrintable(failure + QStringLiteral("\n  repeat with SORAPIKA_SOAK_SEED=%1")
                                     .arg(options.seed)));
    QVERIFY2(soak.sequences() > 0, "no sequence within the time budget");
  }
};

QTEST_MAIN(SoakTest)
#include "soak_test.moc"

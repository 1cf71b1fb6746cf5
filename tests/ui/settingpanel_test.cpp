// The settings panel exchange on the real controls: ShowSetting,
// ReadSetting with its groups, clamping and failures, ApplySetting.
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/rule/drawparam.h"
#include "engine/number/numtext.h"
#include "engine/view/settings.h"
#include "ui/form1.h"
#include "ui/settingpanel.h"
#include "tests/support/ext_literal.h"

namespace {

using Modify = std::function<void(TSettingRec&)>;

// Builds a fresh record on each call, so a case may change its copy without touching settei or
// another case. The expectations in the two case lists start from these values.
TSettingRec Defaults() {
  TSettingRec rec;
  DefaultSetting(rec);
  return rec;
}

// What a control shows: an edit's or label's text, a list's index, a check
// box as "ticked" or "unticked".
std::string Shown(const std::string& name) {
  // Controls are looked up by object name, so the names in the case lists must match those set on
  // the form. An unknown name gives null, which fails all four casts and ends in the "no control"
  // text; the comparison then fails with the name in its message.
  QWidget* w = Form1->findChild<QWidget*>(QString::fromStdString(name));
  if (auto* e = qobject_cast<TEdit*>(w)) return e->Text();
  if (auto* c = qobject_cast<TComboBox*>(w)) return std::to_string(c->ItemIndex());
  if (auto* b = qobject_cast<TCheckBox*>(w)) return b->Checked() ? "ticked" : "unticked";
  if (auto* l = qobject_cast<TLabelPanel*>(w)) return l->Caption();
  return "(no control " + name + ")";
}

// Does nothing when the name is unknown, so a misspelt control in a case leaves the panel as it
// was. For a list the value must be a number, since std::stoi throws otherwise; "-1" clears the
// selection. For a check box, a value other than "ticked" unticks it.
void Set(const std::string& name, const std::string& value) {
  QWidget* w = Form1->findChild<QWidget*>(QString::fromStdString(name));
  if (auto* e = qobject_cast<TEdit*>(w)) e->SetText(value);
  if (auto* c = qobject_cast<TComboBox*>(w)) c->SetItemIndex(std::stoi(value));
  if (auto* b = qobject_cast<TCheckBox*>(w)) b->SetChecked(value == "ticked");
}

// One row of show(): `modify` changes a default record, ShowSetting displays it, and only the
// controls named in `shown` are compared.
struct ShowCase {
  const char* name;
  Modify modify;
  std::vector<std::pair<std::string, std::string>> shown;  // control, what it shows
};

// Neither value can be typed into a field: they reach the panel only through a record, and the
// text shown for them is refused when read back.
const Extended kInf = ExtInfinity();
const Extended kNan = ExtQuietNaN();

// The caption of Panel18 follows kyoukai * 32 + 31, also for values the list cannot select: 1
// gives 63, 7 gives 255 and -1 gives -1. Infinity is expected as INF whatever its sign. Reals are
// written with 15 significant digits and switch to an exponent for small and large values: 2.5 /
// 32768 reads 7.62939453125E-5.
const std::vector<ShowCase>& ShowCases() {
  static const std::vector<ShowCase> cases = {
      {"defaults", [](TSettingRec&) {},
       {{"kaisiRF", "-2"}, {"kaisiIF", "-1.25"}, {"rangeF", "2.5"}, {"kasanRF", "-0.725"},
        {"kasanIF", "0.21"}, {"akaF", "255"}, {"midoriF", "255"}, {"aoF", "160"},
        {"sh1RF", "255"}, {"sh1GF", "160"}, {"sh1BF", "0"}, {"rnF", "4"}, {"rcF", "64"},
        {"gnF", "2"}, {"gcF", "32"}, {"bnF", "0"}, {"bcF", "0"}, {"kyoukaiM", "1"},
        {"Panel18", "周辺色（n>63）"}, {"hantenC", "unticked"}, {"ComboBox1", "0"},
        {"ComboBox2", "2"}}},
      {"kyoukai 0", [](TSettingRec& r) { r.kyoukai = 0; },
       {{"kyoukaiM", "0"}, {"Panel18", "周辺色（n>31）"}}},
      {"kyoukai 5", [](TSettingRec& r) { r.kyoukai = 5; },
       {{"kyoukaiM", "5"}, {"Panel18", "周辺色（n>191）"}}},
      {"kyoukai 7 selects nothing", [](TSettingRec& r) { r.kyoukai = 7; },
       {{"kyoukaiM", "-1"}, {"Panel18", "周辺色（n>255）"}}},
      {"kyoukai -1", [](TSettingRec& r) { r.kyoukai = -1; },
       {{"kyoukaiM", "-1"}, {"Panel18", "周辺色（n>-1）"}}},
      {"hanten 2 is ticked", [](TSettingRec& r) { r.hanten = 2; }, {{"hantenC", "ticked"}}},
      {"Julia set", [](TSettingRec& r) { r.mandel = 0; }, {{"ComboBox1", "1"}}},
      {"mandel 5 is the Mandelbrot set", [](TSettingRec& r) { r.mandel = 5; },
       {{"ComboBox1", "0"}}},
      {"kakudai 0", [](TSettingRec& r) { r.kakudai = 0; }, {{"ComboBox2", "0"}}},
      {"kakudai 9 selects nothing", [](TSettingRec& r) { r.kakudai = 9; }, {{"ComboBox2", "-1"}}},
      {"colours are shown unclamped", [](TSettingRec& r) { r.aka = 300; r.sh1G = -5; },
       {{"akaF", "300"}, {"sh1GF", "-5"}}},
      {"a long value is written in full", [](TSettingRec& r) { r.rc = -2147483647 - 1; },
       {{"rcF", "-2147483648"}}},
      {"INF and NAN", [](TSettingRec& r) { r.range = kInf; r.kaisiR = kNan; r.kasanI = -kInf; },
       {{"rangeF", "INF"}, {"kaisiRF", "NAN"}, {"kasanIF", "INF"}}},
      {"15 significant digits",
       [](TSettingRec& r) { r.kaisiR = 0.12345678901234567_x; r.kaisiI = -1234.56789012345678_x; },
       {{"kaisiRF", "0.123456789012346"}, {"kaisiIF", "-1234.56789012346"}}},
      {"scientific", [](TSettingRec& r) { r.range = 2.5_x / 32768.0_x; r.kasanR = 1e15_x; },
       {{"rangeF", "7.62939453125E-5"}, {"kasanRF", "1E15"}}},
  };
  return cases;
}

// One row of read(): an optional record is shown, then `edits` are typed over it, so a case can
// start from a state that typing cannot produce, such as kyoukai 7. A null `shownFirst` leaves the
// panel as the new form filled it.
struct ReadCase {
  const char* name;
  Modify shownFirst;  // a record shown in the panel before the edits
  std::vector<std::pair<std::string, std::string>> edits;
  // Expected outcome. It also decides which record `check` receives: settei after a success,
  // kariSettei after a failure.
  bool ok;
  // Checks of settei (success) or kariSettei (failure).
  std::function<void(const TSettingRec&)> check;
  // What ApplySetting then shows (success only).
  std::vector<std::pair<std::string, std::string>> shownAfter;
};

// The failure cases pin the order in which ReadSetting stores: set colours, outer colours, slopes
// and constants one by one, then the reals, with range after kasanI. A colour group is stored only
// when all its fields are valid, whereas the ramp and real fields before a bad one keep their new
// values.
const std::vector<ReadCase>& ReadCases() {
  static const std::vector<ReadCase> cases = {
      {"unchanged panel", nullptr, {}, true,
       [](const TSettingRec& s) { QVERIFY(SameRecord(s, Defaults())); }, {}},
      {"set colour above 255 is clamped", nullptr, {{"akaF", "300"}}, true,
       [](const TSettingRec& s) { QCOMPARE(s.aka, 255); }, {{"akaF", "255"}}},
      {"outer colour below 0 is clamped", nullptr, {{"sh1GF", "-5"}}, true,
       [](const TSettingRec& s) { QCOMPARE(s.sh1G, 0); }, {{"sh1GF", "0"}}},
      {"ramps are not clamped", nullptr, {{"rnF", "-999"}, {"rcF", "9999"}}, true,
       [](const TSettingRec& s) {
         // Only the colours are limited to 0..255; the ramp numbers go through as typed.
         QCOMPARE(s.rn, -999);
         QCOMPARE(s.rc, 9999);
       },
       {{"rnF", "-999"}}},
      {"leading space", nullptr, {{"rcF", " 12"}}, true,
       [](const TSettingRec& s) { QCOMPARE(s.rc, 12); }, {{"rcF", "12"}}},
      {"hexadecimal", nullptr, {{"akaF", "$FF"}, {"rnF", "$FFFFFFFF"}}, true,
       [](const TSettingRec& s) {
         // A $ marks hexadecimal. $FFFFFFFF fills all 32 bits and so becomes -1 in the signed
         // field, not an overflow error.
         QCOMPARE(s.aka, 255);
         QCOMPARE(s.rn, -1);
       },
       {{"akaF", "255"}, {"rnF", "-1"}}},
      {"exponent", nullptr, {{"rangeF", "1e-3"}}, true,
       [](const TSettingRec& s) { QCOMPARE(s.range, 0.001_x); }, {{"rangeF", "0.001"}}},
      {"real with blanks around", nullptr, {{"kaisiRF", "  -1.5  "}}, true,
       [](const TSettingRec& s) { QCOMPARE(s.kaisiR, -1.5_x); }, {{"kaisiRF", "-1.5"}}},
      {"Julia set selected", nullptr, {{"ComboBox1", "1"}}, true,
       [](const TSettingRec& s) { QCOMPARE(s.mandel, std::uint8_t{0}); }, {}},
      {"no kind selected reads as the Mandelbrot set", nullptr, {{"ComboBox1", "-1"}}, true,
       [](const TSettingRec& s) { QCOMPARE(s.mandel, std::uint8_t{1}); }, {{"ComboBox1", "0"}}},
      {"ticked", nullptr, {{"hantenC", "ticked"}}, true,
       [](const TSettingRec& s) { QCOMPARE(s.hanten, std::uint8_t{1}); }, {}},
      {"hanten 2 reads back as 1", [](TSettingRec& r) { r.hanten = 2; }, {}, true,
       [](const TSettingRec& s) { QCOMPARE(s.hanten, std::uint8_t{1}); }, {{"hantenC", "ticked"}}},
      {"kyoukai 7 reads back as -1", [](TSettingRec& r) { r.kyoukai = 7; }, {}, true,
       [](const TSettingRec& s) { QCOMPARE(s.kyoukai, -1); },
       {{"kyoukaiM", "-1"}, {"Panel18", "周辺色（n>-1）"}}},
      {"kakudai 9 reads back as -1", [](TSettingRec& r) { r.kakudai = 9; }, {}, true,
       [](const TSettingRec& s) { QCOMPARE(s.kakudai, -1); }, {{"ComboBox2", "-1"}}},
      {"15 digits: the value of the shown text",
       [](TSettingRec& r) { r.kaisiR = 0.12345678901234567_x; }, {}, true,
       [](const TSettingRec& s) {
         // The text in the field is the only source, so digits beyond the fifteenth are lost:
         // 0.12345678901234567 comes back as 0.123456789012346. Showing and reading a record is
         // therefore not an exact round trip.
         QCOMPARE(s.kaisiR, extlit::Parse("0.123456789012346"));
         QVERIFY(s.kaisiR != 0.12345678901234567_x);
       },
       {{"kaisiRF", "0.123456789012346"}}},

      // Failures: `check` looks at kariSettei, filled with 77 beforehand.
      {"trailing space", nullptr, {{"rcF", "12 "}}, false,
       [](const TSettingRec& k) { QCOMPARE(k.rn, 4); QCOMPARE(k.rc, 77); }, {}},
      {"decimal point in a slope", nullptr, {{"rnF", "1.5"}}, false,
       [](const TSettingRec& k) { QCOMPARE(k.rn, 77); }, {}},
      {"comma where the separator is a full stop", nullptr, {{"rangeF", "1,5"}}, false,
       [](const TSettingRec& k) { QCOMPARE(k.kasanI, 0.21_x); QCOMPARE(k.range, 77.0_x); }, {}},
      {"empty range", nullptr, {{"rangeF", ""}}, false,
       [](const TSettingRec& k) { QCOMPARE(k.range, 77.0_x); }, {}},
      {"letters in a colour", nullptr, {{"midoriF", "abc"}}, false,
       [](const TSettingRec& k) { QCOMPARE(k.aka, 77); }, {}},  // the group is stored whole
      {"a failure in akaF hides a later one", nullptr, {{"akaF", "x"}, {"rangeF", ""}}, false,
       [](const TSettingRec& k) {
         // The set colours come first, so a bad akaF stops the reading before anything is stored
         // and the empty rangeF is never reached.
         QCOMPARE(k.aka, 77);
         QCOMPARE(k.sh1R, 77);
         QCOMPARE(k.rn, 77);
       },
       {}},
      {"a failure in gcF keeps what was stored before it", nullptr,
       {{"akaF", "1"}, {"sh1RF", "2"}, {"rnF", "5"}, {"rcF", "6"}, {"gnF", "7"}, {"gcF", "z"},
        {"bnF", "8"}},
       false,
       [](const TSettingRec& k) {
         // The five values before gcF have arrived; gc itself and what follows still hold the
         // marker, although bnF contained a valid 8.
         QCOMPARE(k.aka, 1);
         QCOMPARE(k.sh1R, 2);
         QCOMPARE(k.rn, 5);
         QCOMPARE(k.rc, 6);
         QCOMPARE(k.gn, 7);
         QCOMPARE(k.gc, 77);
         QCOMPARE(k.bn, 77);
         QCOMPARE(k.kaisiR, 77.0_x);
         QCOMPARE(k.hanten, std::uint8_t{77});
       },
       {}},
      {"INF shown does not read back", [](TSettingRec& r) { r.range = kInf; }, {}, false,
       [](const TSettingRec& k) { QCOMPARE(k.kasanI, 0.21_x); }, {}},
      {"NAN shown does not read back", [](TSettingRec& r) { r.kaisiI = kNan; }, {}, false,
       [](const TSettingRec& k) { QCOMPARE(k.kaisiR, -2.0_x); QCOMPARE(k.kaisiI, 77.0_x); }, {}},
  };
  return cases;
}

// Fills the numeric fields with 77, a value that is neither a default nor used in an edit. After
// ReadSetting a field that still holds 77 was not stored.
TSettingRec Marker() {
  TSettingRec k;
  k.kaisiR = k.kaisiI = k.kasanR = k.kasanI = k.range = 77.0_x;
  k.aka = k.midori = k.ao = k.sh1R = k.sh1G = k.sh1B = k.kyoukai = 77;
  k.rn = k.rc = k.gn = k.gc = k.bn = k.bc = k.kakudai = 77;
  k.hanten = k.mandel = 77;
  return k;
}

}  // namespace

// Qt runs init and cleanup around each test and each data row, so a row starts with newly built
// controls. The records settei and kariSettei, drawParam and inputError are globals outside the
// form; tests that depend on them set or save them first.
class SettingPanelTest : public QObject {
  Q_OBJECT

 private slots:
  // The expected texts use a full stop, and the case with "1,5" must fail, so the separator is
  // fixed before the first test.
  void initTestCase() { SetDecimalSeparator("."); }
  // The pointer is dropped here because the form is reached through the global Form1, which
  // cleanup deletes.
  void init() { new TForm1; }
  void cleanup() { delete Form1; }

  // A row carries only its index; the case itself, with its lambda, stays in the static list. The
  // case name becomes the row name in the test report.
  void show_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < ShowCases().size(); ++i)
      QTest::newRow(ShowCases()[i].name) << static_cast<int>(i);
  }
  void show() {
    QFETCH(int, index);
    const ShowCase& c = ShowCases()[index];
    TSettingRec rec = Defaults();
    c.modify(rec);
    const TDrawParam paramBefore = drawParam;
    // zahyouXF is an edit on the form but not part of the settings exchange, so this text must
    // survive.
    Form1->zahyouXF->SetText("readout");
    // Gives kakudai a known start, so the rows with 0 and 9 prove that ShowSetting writes it: 2
    // has to become 0 or 9.
    settei.kakudai = 2;

    ShowSetting(rec);
    for (const auto& [control, text] : c.shown) QCOMPARE(Shown(control), text);
    // ShowSetting writes settei.kakudai and nothing else outside the panel.
    QCOMPARE(settei.kakudai, rec.kakudai);
    // Some rows show another kaisiR, such as 0.12345678901234567 or NAN. A settei that still holds
    // -2 proves that the shown record was not copied into it.
    QCOMPARE(settei.kaisiR, -2.0_x);
    QCOMPARE(drawParam.range, paramBefore.range);
    QCOMPARE(Form1->zahyouXF->Text(), std::string("readout"));
  }

  // Every field shows its text from the first character, however long.
  void shownTextsStartAtTheirFirstCharacter() {
    // Setting the text of a line edit normally leaves the cursor at the end, which scrolls a long
    // text and hides its start. The longest values are used here; rc alone takes eleven
    // characters.
    TSettingRec rec = Defaults();
    rec.kaisiR = -0.743643887037151_x;
    rec.range = 6.17283945E-10_x;
    rec.rc = std::numeric_limits<std::int32_t>::min();
    ShowSetting(rec);
    QCOMPARE(Form1->kaisiRF->Text(), std::string("-0.743643887037151"));
    QCOMPARE(Form1->rangeF->Text(), std::string("6.17283945E-10"));
    for (TEdit* e : Form1->findChildren<TEdit*>()) {
      if (e == Form1->zahyouXF || e == Form1->zahyouYF) continue;  // not in the panel
      QCOMPARE(e->cursorPosition(), 0);
    }
  }

  // The argument is the same global in which ShowSetting stores kakudai. The value 123 differs
  // from the default 64, so a panel that was not refreshed would be noticed.
  void showSettingOfSetteiItself() {
    settei.rc = 123;
    ShowSetting(settei);
    QCOMPARE(Form1->rcF->Text(), std::string("123"));
  }

  void read_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < ReadCases().size(); ++i)
      QTest::newRow(ReadCases()[i].name) << static_cast<int>(i);
  }
  // Order matters: show the record, type the edits, take the snapshots, read, and only then apply.
  // The snapshots must follow the edits, or the edits themselves would count as changes made by
  // ReadSetting.
  void read() {
    QFETCH(int, index);
    const ReadCase& c = ReadCases()[index];
    if (c.shownFirst) {
      TSettingRec rec = Defaults();
      c.shownFirst(rec);
      ShowSetting(rec);
    }
    for (const auto& [control, text] : c.edits) Set(control, text);
    // The marker must be in place just before reading; otherwise values left by an earlier row
    // could pass for stored ones.
    kariSettei = Marker();
    const TSettingRec before = settei;
    const TPanelState panelBefore = PanelStateOfControls();
    // ReadSetting raises this flag but does not lower it, so it must be down before the call for
    // the comparison below to mean anything.
    inputError = false;

    ReadSetting();
    QCOMPARE(inputError, !c.ok);
    // ReadSetting changes no control.
    const TPanelState panelAfter = PanelStateOfControls();
    QCOMPARE(panelAfter.akaF, panelBefore.akaF);
    QCOMPARE(panelAfter.rangeF, panelBefore.rangeF);
    QCOMPARE(panelAfter.comboBox1, panelBefore.comboBox1);
    if (c.ok) {
      // On success the whole of kariSettei has become settei, not just the edited fields.
      QVERIFY(SameRecord(settei, kariSettei));
      // A failed QCOMPARE inside `check` returns from the lambda only: the row is marked as
      // failed, but this function goes on.
      c.check(settei);
      // ApplySetting brings the stored values back to the panel, so a typed 300 now reads 255 and
      // " 12" reads 12. It also passes them to drawParam, checked below.
      ApplySetting();
      for (const auto& [control, text] : c.shownAfter) QCOMPARE(Shown(control), text);
      QCOMPARE(drawParam.range, settei.range);
      // With the default kyoukai 1 the boundary is 63; with no selection, -1, it is also -1.
      QCOMPARE(drawParam.boundary, static_cast<std::int32_t>(settei.kyoukai * 32 + 31));
    } else {
      // A failed reading must leave settei whole, because the partial result exists only in
      // kariSettei.
      QVERIFY(SameRecord(settei, before));
      c.check(kariSettei);
    }
    inputError = false;
  }

  // Only one failure is reported per reading. Once akaF is corrected, the same flag rises again
  // for rangeF, and the 12 in kariSettei shows that the second reading got past the colours.
  void failureInAkaFThenTheLaterOneGivesTheSameFailure() {
    Form1->akaF->SetText("x");
    Form1->rangeF->SetText("");
    ReadSetting();
    QVERIFY(inputError);
    inputError = false;
    Form1->akaF->SetText("12");
    ReadSetting();
    QVERIFY(inputError);  // now the range
    QCOMPARE(kariSettei.aka, 12);
    inputError = false;
  }

  // The flag describes the last reading only if it was lowered before it. Whoever calls
  // ReadSetting has to do that, as the other tests do after a failure.
  void inputErrorStaysRaisedUntilLowered() {
    Form1->rnF->SetText("?");
    ReadSetting();
    QVERIFY(inputError);
    Form1->rnF->SetText("4");
    ReadSetting();  // succeeds, but never lowers the flag
    QVERIFY(inputError);
    QCOMPARE(settei.rn, 4);
    inputError = false;
  }

  // The gap bytes have no control on the panel. ReadSetting leaves them alone in kariSettei, and
  // the copy of the whole record carries them into settei, so what kariSettei held beforehand
  // decides them.
  void readingKeepsTheGapsOfKariSettei() {
    kariSettei.gap1 = {0x12, 0x34};
    kariSettei.gap2 = {0x56, 0x78};
    ReadSetting();
    QCOMPARE(settei.gap1, (std::array<std::uint8_t, 2>{0x12, 0x34}));
    QCOMPARE(settei.gap2, (std::array<std::uint8_t, 2>{0x56, 0x78}));
  }
};

// The generated main creates the application object before the test object, as the widgets of
// TForm1 require. The moc file is included below because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_MAIN(SettingPanelTest)
#include "settingpanel_test.moc"

// The settings panel's conversions between a record and its texts.
#include "engine/view/panel.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/number/numtext.h"
#include "tests/support/ext_literal.h"

namespace {

TSettingRec Defaults() {
  TSettingRec rec;
  DefaultSetting(rec);
  return rec;
}

TEST(Panel, ShowsTheDefaults) {
  const TPanelState s = ShowSettingState(Defaults());
  EXPECT_EQ(s.kaisiRF, "-2");
  EXPECT_EQ(s.kaisiIF, "-1.25");
  EXPECT_EQ(s.rangeF, "2.5");
  EXPECT_EQ(s.kasanRF, "-0.725");
  EXPECT_EQ(s.kasanIF, "0.21");
  EXPECT_EQ(s.akaF + "," + s.midoriF + "," + s.aoF, "255,255,160");
  EXPECT_EQ(s.sh1RF + "," + s.sh1GF + "," + s.sh1BF, "255,160,0");
  EXPECT_EQ(s.rnF + "," + s.rcF + "," + s.gnF + "," + s.gcF + "," + s.bnF + "," + s.bcF,
            "4,64,2,32,0,0");
  EXPECT_EQ(s.kyoukaiM, 1);
  EXPECT_EQ(s.comboBox1, 0);
  EXPECT_EQ(s.comboBox2, 2);
  EXPECT_FALSE(s.hantenC);
  EXPECT_EQ(s.panel18, "周辺色（n>63）");
}

TEST(Panel, ValuesOutsideTheListsLeaveNoSelection) {
  TSettingRec rec = Defaults();
  rec.kyoukai = 7;
  rec.kakudai = 4;
  rec.hanten = 2;
  rec.mandel = 0;
  const TPanelState s = ShowSettingState(rec);
  EXPECT_EQ(s.kyoukaiM, -1);
  EXPECT_EQ(s.panel18, "周辺色（n>255）");
  EXPECT_EQ(s.comboBox2, -1);
  EXPECT_TRUE(s.hantenC);
  EXPECT_EQ(s.comboBox1, 1);
  TSettingRec k{};
  ASSERT_TRUE(ReadSettingState(s, k));
  EXPECT_EQ(k.kyoukai, -1);
  EXPECT_EQ(k.kakudai, -1);
  EXPECT_EQ(k.hanten, 1);
  EXPECT_EQ(k.mandel, 0);
}

TEST(Panel, ReadsTheDefaultsBackUnchanged) {
  const TSettingRec rec = Defaults();
  TSettingRec k{};
  ASSERT_TRUE(ReadSettingState(ShowSettingState(rec), k));
  EXPECT_TRUE(SameRecord(k, rec));
}

TEST(Panel, ColoursAreClampedAndRampsAreNot) {
  TPanelState s = ShowSettingState(Defaults());
  s.akaF = "300";
  s.sh1GF = "-5";
  s.rnF = "999";
  s.rcF = " 12";
  TSettingRec k{};
  ASSERT_TRUE(ReadSettingState(s, k));
  EXPECT_EQ(k.aka, 255);
  EXPECT_EQ(k.sh1G, 0);
  EXPECT_EQ(k.rn, 999);
  EXPECT_EQ(k.rc, 12);
}

TEST(Panel, ComboBoxWithoutSelectionReadsAsMandelbrot) {
  TPanelState s = ShowSettingState(Defaults());
  s.comboBox1 = -1;
  TSettingRec k{};
  ASSERT_TRUE(ReadSettingState(s, k));
  EXPECT_EQ(k.mandel, 1);
}

// A failing text ends the reading; the groups before it stay stored.
TEST(Panel, AFailureKeepsWhatWasStoredBeforeIt) {
  TPanelState s = ShowSettingState(Defaults());
  s.akaF = "1";
  s.midoriF = "2";
  s.aoF = "3";
  s.sh1RF = "4";
  s.sh1GF = "5";
  s.sh1BF = "6";
  s.rnF = "7";
  s.rcF = "8";
  s.gnF = "9";
  s.gcF = "x";
  s.rangeF = "0.5";
  TSettingRec k{};
  EXPECT_FALSE(ReadSettingState(s, k));
  EXPECT_EQ(std::vector<std::int32_t>({k.aka, k.midori, k.ao, k.sh1R, k.sh1G, k.sh1B, k.rn, k.rc, k.gn}),
            std::vector<std::int32_t>({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(k.gc, 0);
  EXPECT_EQ(k.range, 0.0_x) << "the texts after the failure are not read";
  EXPECT_EQ(k.kakudai, 0) << "the selections are not read";
}

TEST(Panel, AColourGroupIsStoredOnlyWhole) {
  TPanelState s = ShowSettingState(Defaults());
  s.akaF = "10";
  s.aoF = "1.5";
  TSettingRec k{};
  EXPECT_FALSE(ReadSettingState(s, k));
  EXPECT_EQ(k.aka, 0);
}

TEST(Panel, NotFiniteNumbersDoNotReadBack) {
  for (const Extended v : {ExtInfinity(),
                              ExtQuietNaN()}) {
    TSettingRec rec = Defaults();
    rec.kasanI = v;
    TSettingRec k{};
    EXPECT_FALSE(ReadSettingState(ShowSettingState(rec), k));
  }
}

TEST(Panel, RealNumbersKeepFifteenDigits) {
  TSettingRec rec = Defaults();
  rec.kaisiR = 0.1234567890123456789_x;
  TSettingRec k{};
  ASSERT_TRUE(ReadSettingState(ShowSettingState(rec), k));
  EXPECT_EQ(k.kaisiR, 0.123456789012346_x);
}

}  // namespace

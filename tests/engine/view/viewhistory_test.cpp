// The view history: recording, going back and forward, dropping the
// forward entries, the equality of views and the capacity.
#include "engine/view/viewhistory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/view/settings.h"

namespace {

// A view told apart by its real corner.
TSettingRec View(int id, int kakudai = 2) {
  TSettingRec rec;
  DefaultSetting(rec);
  rec.kaisiR = Extended(id);
  rec.kakudai = kakudai;
  return rec;
}

int IdOf(const TSettingRec& rec) {
  for (int id = -1000; id <= 5000; ++id)
    if (SameRecord(View(id, rec.kakudai), rec)) return id;
  return -99999;
}

struct Step {
  char op;      // 'r' record View(arg), 'b' back, 'f' forward
  int arg;
  int current;  // the current entry's id afterwards
  int drawn;    // the drawn entry's id afterwards
  bool back, forward;
  int size;
};

struct SequenceCase {
  const char* name;
  std::vector<Step> steps;
};

class HistorySequences : public testing::TestWithParam<SequenceCase> {};

// A window with draw-on-load draws each entry that Back or Forward reaches:
// a 'b' or 'f' followed by an 'r' of the same view. Without it (or during a
// drawing) nothing is recorded after the move.
TEST_P(HistorySequences, FollowTheBrowsersRules) {
  ViewHistory h;
  EXPECT_FALSE(h.CanGoBack());
  EXPECT_FALSE(h.CanGoForward());
  int n = 0;
  for (const Step& s : GetParam().steps) {
    ++n;
    if (s.op == 'r') {
      h.Record(View(s.arg));
    } else if (s.op == 'b') {
      ASSERT_TRUE(h.CanGoBack()) << "step " << n;
      EXPECT_EQ(IdOf(h.Back()), s.current) << "step " << n;
    } else {
      ASSERT_TRUE(h.CanGoForward()) << "step " << n;
      EXPECT_EQ(IdOf(h.Forward()), s.current) << "step " << n;
    }
    EXPECT_EQ(IdOf(h.At(h.Position())), s.current) << "step " << n;
    EXPECT_EQ(IdOf(h.At(h.Drawn())), s.drawn) << "step " << n;
    EXPECT_EQ(h.CanGoBack(), s.back) << "step " << n;
    EXPECT_EQ(h.CanGoForward(), s.forward) << "step " << n;
    EXPECT_EQ(static_cast<int>(h.Size()), s.size) << "step " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HistorySequences,
    testing::Values(
        SequenceCase{"OneDrawing", {{'r', 1, 1, 1, false, false, 1}}},
        SequenceCase{"BackAndForwardOverThreeDrawingEach",
                     {{'r', 1, 1, 1, false, false, 1},
                      {'r', 2, 2, 2, true, false, 2},
                      {'r', 3, 3, 3, true, false, 3},
                      {'b', 0, 2, 3, true, true, 3},
                      {'r', 2, 2, 2, true, true, 3},
                      {'b', 0, 1, 2, false, true, 3},
                      {'r', 1, 1, 1, false, true, 3},
                      {'f', 0, 2, 1, true, true, 3},
                      {'r', 2, 2, 2, true, true, 3},
                      {'f', 0, 3, 2, true, false, 3},
                      {'r', 3, 3, 3, true, false, 3}}},
        SequenceCase{"RepeatedDrawingRecordedOnce",
                     {{'r', 1, 1, 1, false, false, 1},
                      {'r', 1, 1, 1, false, false, 1},
                      {'r', 2, 2, 2, true, false, 2},
                      {'r', 2, 2, 2, true, false, 2}}},
        SequenceCase{"NewDrawingAfterDrawingAnEarlierEntryDropsForward",
                     {{'r', 1, 1, 1, false, false, 1},
                      {'r', 2, 2, 2, true, false, 2},
                      {'r', 3, 3, 3, true, false, 3},
                      {'b', 0, 2, 3, true, true, 3},
                      {'b', 0, 1, 3, false, true, 3},
                      {'r', 1, 1, 1, false, true, 3},
                      {'r', 4, 4, 4, true, false, 2},
                      {'b', 0, 1, 4, false, true, 2}}},
        SequenceCase{"DrawingTheCurrentEntryKeepsForward",
                     {{'r', 1, 1, 1, false, false, 1},
                      {'r', 2, 2, 2, true, false, 2},
                      {'b', 0, 1, 2, false, true, 2},
                      {'r', 1, 1, 1, false, true, 2},
                      {'f', 0, 2, 1, true, false, 2}}},
        SequenceCase{"AnEarlierViewAgainIsANewEntry",
                     {{'r', 1, 1, 1, false, false, 1},
                      {'r', 2, 2, 2, true, false, 2},
                      {'r', 1, 1, 1, true, false, 3},
                      {'b', 0, 2, 1, true, true, 3}}},
        // Back without drawing, then a new view (a click relative to the
        // picture on screen): it follows the drawn entry, which stays.
        SequenceCase{"NewViewAfterBackWithoutDrawingFollowsTheDrawnEntry",
                     {{'r', 1, 1, 1, false, false, 1},
                      {'r', 2, 2, 2, true, false, 2},
                      {'r', 3, 3, 3, true, false, 3},
                      {'b', 0, 2, 3, true, true, 3},
                      {'b', 0, 1, 3, false, true, 3},
                      {'r', 4, 4, 4, true, false, 4},
                      {'b', 0, 3, 4, true, true, 4},
                      {'b', 0, 2, 4, true, true, 4},
                      {'f', 0, 3, 4, true, true, 4},
                      {'f', 0, 4, 4, true, false, 4}}},
        // The entries after the drawn one are dropped, not those after the
        // current one.
        SequenceCase{"NewViewAfterForwardWithoutDrawingDropsWhatFollowsTheDrawnEntry",
                     {{'r', 1, 1, 1, false, false, 1},
                      {'r', 2, 2, 2, true, false, 2},
                      {'r', 3, 3, 3, true, false, 3},
                      {'b', 0, 2, 3, true, true, 3},
                      {'b', 0, 1, 3, false, true, 3},
                      {'r', 1, 1, 1, false, true, 3},
                      {'f', 0, 2, 1, true, true, 3},
                      {'f', 0, 3, 1, true, false, 3},
                      {'r', 5, 5, 5, true, false, 2},
                      {'b', 0, 1, 5, false, true, 2}}},
        // The picture on screen drawn again (the shown entry did not read
        // back, say) brings the current entry back to it.
        SequenceCase{"DrawingTheDrawnEntryAgainAfterBack",
                     {{'r', 1, 1, 1, false, false, 1},
                      {'r', 2, 2, 2, true, false, 2},
                      {'b', 0, 1, 2, false, true, 2},
                      {'r', 2, 2, 2, true, false, 2},
                      {'b', 0, 1, 2, false, true, 2}}}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

TEST(ViewHistory, EntriesDifferingOnlyInTheZoomSelectorOrTheGapsAreOneView) {
  ViewHistory h;
  h.Record(View(1, 2));
  h.Record(View(1, 3));
  TSettingRec gaps = View(1);
  gaps.gap1 = {0xAB, 0xCD};
  gaps.gap2 = {0x12, 0x34};
  h.Record(gaps);
  EXPECT_EQ(h.Size(), 1u);
  EXPECT_EQ(h.At(0).kakudai, 2);  // the entry as first recorded
  EXPECT_EQ(h.At(0).gap1[0], 0);
  EXPECT_TRUE(SameView(View(1, 0), View(1, -1)));
  EXPECT_TRUE(SameView(View(1), gaps));
  EXPECT_FALSE(SameView(View(1), View(2)));
}

TEST(ViewHistory, EveryOtherByteMakesADifferentView) {
  const TSettingRec base = View(1);
  std::vector<TSettingRec> changed(7, base);
  changed[0].aka = 254;
  changed[1].hanten = 1;
  changed[2].mandel = 0;
  changed[3].bc = 1;
  changed[4].range = base.range * 2;
  changed[5].kasanI = -base.kasanI;
  changed[6].kyoukai = 0;
  for (const TSettingRec& c : changed) {
    EXPECT_FALSE(SameView(base, c));
    ViewHistory h;
    h.Record(base);
    h.Record(c);
    EXPECT_EQ(h.Size(), 2u);
  }
}

TEST(ViewHistory, KeepsTheLastThousandEntries) {
  ViewHistory h;
  for (int id = 0; id < 1500; ++id) h.Record(View(id));
  ASSERT_EQ(h.Size(), kViewHistoryCapacity);
  EXPECT_EQ(IdOf(h.At(0)), 500);
  EXPECT_EQ(IdOf(h.At(h.Position())), 1499);
  int steps = 0;
  while (h.CanGoBack()) {
    h.Back();
    ++steps;
  }
  EXPECT_EQ(steps, 999);
  EXPECT_EQ(IdOf(h.At(h.Position())), 500);
}

TEST(ViewHistory, AFullHistoryAfterGoingBackDropsForwardNotTheOldest) {
  ViewHistory h(4);
  for (int id = 1; id <= 4; ++id) h.Record(View(id));
  h.Back();
  h.Back();
  h.Record(View(2));  // at 2, drawn
  h.Record(View(9));
  ASSERT_EQ(h.Size(), 3u);
  EXPECT_EQ(IdOf(h.At(0)), 1);
  EXPECT_EQ(IdOf(h.At(1)), 2);
  EXPECT_EQ(IdOf(h.At(2)), 9);
}

// A full history, gone back without drawing: the new view follows the
// drawn entry, and the oldest goes; both positions stay on the new entry.
TEST(ViewHistory, AFullHistoryAfterGoingBackWithoutDrawingDropsTheOldest) {
  ViewHistory h(4);
  for (int id = 1; id <= 4; ++id) h.Record(View(id));
  h.Back();
  h.Back();
  h.Back();  // at 1, 4 drawn
  h.Record(View(9));
  ASSERT_EQ(h.Size(), 4u);
  EXPECT_EQ(IdOf(h.At(0)), 2);
  EXPECT_EQ(IdOf(h.At(3)), 9);
  EXPECT_EQ(h.Position(), 3u);
  EXPECT_EQ(h.Drawn(), 3u);
  EXPECT_EQ(IdOf(h.Back()), 4);
  EXPECT_EQ(IdOf(h.At(h.Drawn())), 9);
}

}  // namespace

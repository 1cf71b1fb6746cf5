#include "engine/view/panel.h"

#include <array>
#include <optional>

#include "engine/number/numtext.h"

std::string BoundaryCaption(std::int32_t kyoukai) {
  const auto boundary =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(kyoukai) * 32u + 31u);
  return "周辺色（n>" + IntToText(boundary) + "）";
}

namespace {

// A drop-down list shown with an index outside its items has no selection.
std::int32_t ListIndex(std::int32_t index, int items) {
  return index >= 0 && index < items ? index : -1;
}

std::int32_t Clamp255(std::int32_t v) { return v > 255 ? 255 : (v < 0 ? 0 : v); }

// One colour group: all three texts must convert before any is stored.
bool ReadColourGroup(const std::array<const std::string*, 3>& texts,
                     const std::array<std::int32_t*, 3>& fields) {
  std::array<std::int32_t, 3> v{};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::optional<std::int32_t> n = ParseInt(*texts[i]);
    if (!n) return false;
    v[i] = *n;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) *fields[i] = Clamp255(v[i]);
  return true;
}

}  // namespace

TPanelState ShowSettingState(const TSettingRec& rec) {
  TPanelState s;
  s.kaisiRF = RealToText(rec.kaisiR);
  s.kaisiIF = RealToText(rec.kaisiI);
  s.kasanRF = RealToText(rec.kasanR);
  s.kasanIF = RealToText(rec.kasanI);
  s.rangeF = RealToText(rec.range);
  s.akaF = IntToText(rec.aka);
  s.midoriF = IntToText(rec.midori);
  s.aoF = IntToText(rec.ao);
  s.sh1RF = IntToText(rec.sh1R);
  s.sh1GF = IntToText(rec.sh1G);
  s.sh1BF = IntToText(rec.sh1B);
  s.rnF = IntToText(rec.rn);
  s.rcF = IntToText(rec.rc);
  s.gnF = IntToText(rec.gn);
  s.gcF = IntToText(rec.gc);
  s.bnF = IntToText(rec.bn);
  s.bcF = IntToText(rec.bc);
  s.kyoukaiM = ListIndex(rec.kyoukai, kKyoukaiItems);
  s.panel18 = BoundaryCaption(rec.kyoukai);
  s.hantenC = rec.hanten != 0;
  s.comboBox1 = rec.mandel != 0 ? 0 : 1;
  s.comboBox2 = ListIndex(rec.kakudai, kZoomItems);
  return s;
}

bool ReadSettingState(const TPanelState& s, TSettingRec& k) {
  // Group 1 and 2: the set colour and the outer colour.
  if (!ReadColourGroup({&s.akaF, &s.midoriF, &s.aoF}, {&k.aka, &k.midori, &k.ao})) return false;
  if (!ReadColourGroup({&s.sh1RF, &s.sh1GF, &s.sh1BF}, {&k.sh1R, &k.sh1G, &k.sh1B})) return false;

  // Group 3: the ramps, then the real numbers, each stored once accepted.
  const std::array<std::pair<const std::string*, std::int32_t*>, 6> ramps{{
      {&s.rnF, &k.rn}, {&s.rcF, &k.rc}, {&s.gnF, &k.gn},
      {&s.gcF, &k.gc}, {&s.bnF, &k.bn}, {&s.bcF, &k.bc},
  }};
  for (const auto& [text, field] : ramps) {
    const std::optional<std::int32_t> n = ParseInt(*text);
    if (!n) return false;
    *field = *n;
  }
  const std::array<std::pair<const std::string*, Extended*>, 5> reals{{
      {&s.kaisiRF, &k.kaisiR}, {&s.kaisiIF, &k.kaisiI}, {&s.kasanRF, &k.kasanR},
      {&s.kasanIF, &k.kasanI}, {&s.rangeF, &k.range},
  }};
  for (const auto& [text, field] : reals) {
    const std::optional<Extended> v = ParseReal(*text);
    if (!v) return false;
    *field = *v;
  }

  // Group 4: the selections, which cannot fail.
  k.hanten = s.hantenC ? 1 : 0;
  k.mandel = s.comboBox1 != 1 ? 1 : 0;
  k.kyoukai = s.kyoukaiM;
  k.kakudai = s.comboBox2;
  return true;
}

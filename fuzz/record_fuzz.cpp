// A settings file of any content, loaded the way the load command loads it:
// the 112 bytes are decoded into the staging record, shown in the settings
// panel and read back into the staging record. Checked against a reference:
// the panel's texts and selections, whether the reading succeeds, and every
// byte of the staging record afterwards (also after a failed reading, which
// keeps what was stored before the failing text). A record that reads back
// is then a fixed point: shown again it gives the same texts, and those read
// back to the same 112 bytes. An optional 113th byte picks the separator.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>

#include "engine/number/numtext.h"
#include "engine/view/panel.h"
#include "engine/view/settings.h"
#include "fuzz/reference.h"

namespace {

const std::uint8_t* gData = nullptr;
std::size_t gSize = 0;

[[noreturn]] void Fail(const std::string& what) { ref::Fail(what, gData, gSize); }

auto Fields(const TPanelState& s) {
  return std::tie(s.kaisiRF, s.kaisiIF, s.rangeF, s.kasanRF, s.kasanIF, s.akaF, s.midoriF, s.aoF,
                  s.sh1RF, s.sh1GF, s.sh1BF, s.rnF, s.rcF, s.gnF, s.gcF, s.bnF, s.bcF,
                  s.comboBox1, s.kyoukaiM, s.comboBox2, s.hantenC, s.panel18);
}

std::int32_t Clamped(std::int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

ref::Bytes10 FloatBytes(const SettingBytes& bytes, std::size_t offset) {
  ref::Bytes10 b;
  std::memcpy(b.data(), bytes.data() + offset, b.size());
  return b;
}

void Expect(bool ok, const std::string& what) {
  if (!ok) Fail(what);
}

void CheckShown(const TSettingRec& rec, const SettingBytes& bytes, const std::string& sep,
                const TPanelState& s) {
  const std::string* reals[] = {&s.kaisiRF, &s.kaisiIF, &s.kasanRF, &s.kasanIF, &s.rangeF};
  for (std::size_t i = 0; i < 5; ++i) {
    const std::string want = ref::RealShown(FloatBytes(bytes, 10 * i), sep).text;
    Expect(*reals[i] == want, "float " + std::to_string(i) + " shown as \"" + *reals[i] +
                                  "\", expected \"" + want + "\"");
  }
  const std::pair<const std::string*, std::int32_t> ints[] = {
      {&s.akaF, rec.aka}, {&s.midoriF, rec.midori}, {&s.aoF, rec.ao}, {&s.sh1RF, rec.sh1R},
      {&s.sh1GF, rec.sh1G}, {&s.sh1BF, rec.sh1B}, {&s.rnF, rec.rn}, {&s.rcF, rec.rc},
      {&s.gnF, rec.gn}, {&s.gcF, rec.gc}, {&s.bnF, rec.bn}, {&s.bcF, rec.bc}};
  for (const auto& [text, value] : ints) {
    Expect(*text == std::to_string(value),
           "integer " + std::to_string(value) + " shown as \"" + *text + "\"");
  }
  const std::int32_t boundary =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(rec.kyoukai) * 32u + 31u);
  Expect(s.panel18 == "周辺色（n>" + std::to_string(boundary) + "）",
         "Panel18 caption \"" + s.panel18 + "\"");
  Expect(s.kyoukaiM == (rec.kyoukai >= 0 && rec.kyoukai <= 5 ? rec.kyoukai : -1),
         "kyoukaiM selection " + std::to_string(s.kyoukaiM));
  Expect(s.comboBox2 == (rec.kakudai >= 0 && rec.kakudai <= 3 ? rec.kakudai : -1),
         "ComboBox2 selection " + std::to_string(s.comboBox2));
  Expect(s.comboBox1 == (bytes[109] != 0 ? 0 : 1), "ComboBox1 selection");
  Expect(s.hantenC == (bytes[108] != 0), "hantenC");
}

// What the staging record holds after the panel showing `rec` is read into
// it, the staging record having held `rec` before; false when it fails.
bool ExpectedReading(const TSettingRec& rec, const SettingBytes& bytes, TSettingRec& want) {
  want = rec;
  want.aka = Clamped(rec.aka);
  want.midori = Clamped(rec.midori);
  want.ao = Clamped(rec.ao);
  want.sh1R = Clamped(rec.sh1R);
  want.sh1G = Clamped(rec.sh1G);
  want.sh1B = Clamped(rec.sh1B);
  Extended* reals[] = {&want.kaisiR, &want.kaisiI, &want.kasanR, &want.kasanI, &want.range};
  for (std::size_t i = 0; i < 5; ++i) {
    const ref::Shown shown = ref::RealShown(FloatBytes(bytes, 10 * i), ".");
    if (!shown.readable) return false;
    *reals[i] = ref::ValueOf(shown.value);
  }
  want.hanten = rec.hanten != 0 ? 1 : 0;
  want.mandel = rec.mandel != 0 ? 1 : 0;
  want.kyoukai = rec.kyoukai >= 0 && rec.kyoukai <= 5 ? rec.kyoukai : -1;
  want.kakudai = rec.kakudai >= 0 && rec.kakudai <= 3 ? rec.kakudai : -1;
  return true;
}

std::string HexRec(const SettingBytes& b) { return ref::Hex(b.data(), b.size()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSettingRecSize) return 0;
  gData = data;
  gSize = size;
  SettingBytes bytes;
  std::memcpy(bytes.data(), data, bytes.size());
  const std::string sep = ref::SeparatorFor(size > kSettingRecSize ? data[kSettingRecSize] : 0);
  SetDecimalSeparator(sep);

  const TSettingRec rec = DecodeSettingRec(bytes);
  Expect(EncodeSettingRec(rec) == bytes, "EncodeSettingRec(DecodeSettingRec(b)) differs from b");

  // The load command: the file goes into the staging record, which is shown
  // and then read back into itself.
  const TPanelState shown = ShowSettingState(rec);
  CheckShown(rec, bytes, sep, shown);
  TSettingRec kari = rec;
  const bool ok = ReadSettingState(shown, kari);
  TSettingRec want;
  const bool wantOk = ExpectedReading(rec, bytes, want);
  Expect(ok == wantOk, ok ? "the panel read back although a real number is not finite"
                          : "the panel did not read back");
  if (!ok) {
    // Stored before the failure: both colour groups and the ramps, and the
    // real numbers before the first that is not finite. The rest keeps the
    // loaded values.
    TSettingRec partial = rec;
    partial.aka = want.aka, partial.midori = want.midori, partial.ao = want.ao;
    partial.sh1R = want.sh1R, partial.sh1G = want.sh1G, partial.sh1B = want.sh1B;
    Extended* reals[] = {&partial.kaisiR, &partial.kaisiI, &partial.kasanR, &partial.kasanI,
                            &partial.range};
    for (std::size_t i = 0; i < 5; ++i) {
      const ref::Shown s = ref::RealShown(FloatBytes(bytes, 10 * i), ".");
      if (!s.readable) break;
      *reals[i] = ref::ValueOf(s.value);
    }
    want = partial;
  }
  const SettingBytes got = EncodeSettingRec(kari);
  const SettingBytes expected = EncodeSettingRec(want);
  Expect(got == expected, "staging record after reading:\n  got      " + HexRec(got) +
                              "\n  expected " + HexRec(expected));
  if (!ok) return 0;

  // A record that has been through the panel stays as it is.
  const TPanelState again = ShowSettingState(kari);
  TSettingRec kari2 = kari;
  Expect(ReadSettingState(again, kari2), "a record read from the panel does not read back");
  Expect(EncodeSettingRec(kari2) == got, "reading the panel twice changed the record:\n  first  " +
                                             HexRec(got) + "\n  second " +
                                             HexRec(EncodeSettingRec(kari2)));
  Expect(Fields(ShowSettingState(kari2)) == Fields(again), "showing the record twice changed a text");
  return 0;
}

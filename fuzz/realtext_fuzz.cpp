// Any ten bytes as an extended value: its real-number text must be the
// general format of the value rounded half up to 15 significant digits, and
// that text must read back as the value of those 15 digits. Infinities show
// "INF"; NaNs and the encodings the x87 rejects as operands show "NAN"; none
// of these reads back. An optional eleventh byte picks the decimal separator.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/number/extended.h"
#include "engine/number/numtext.h"
#include "fuzz/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return 0;
  ref::Bytes10 bytes;
  std::memcpy(bytes.data(), data, bytes.size());
  const std::string sep = ref::SeparatorFor(size > 10 ? data[10] : 0);
  SetDecimalSeparator(sep);

  Ext10 ext;
  std::memcpy(ext.data(), data, ext.size());
  const Extended v = ExtFromBytes(ext);
  if (ref::BytesOf(v) != bytes) ref::Fail("ExtFromBytes changed the bits", data, size);
  if (ExtToBytes(v) != ext) ref::Fail("ExtToBytes changed the bits", data, size);

  const std::string text = RealToText(v);
  const ref::Shown want = ref::RealShown(bytes, sep);
  if (text != want.text) {
    ref::Fail("RealToText gave \"" + text + "\", expected \"" + want.text + "\"", data, size);
  }
  const std::optional<Extended> back = ParseReal(text);
  if (!want.readable) {
    if (back) ref::Fail("ParseReal accepted \"" + text + "\"", data, size);
    return 0;
  }
  if (!back) ref::Fail("ParseReal rejected \"" + text + "\"", data, size);
  if (ref::BytesOf(*back) != want.value) {
    const ref::Bytes10 got = ref::BytesOf(*back);
    ref::Fail("ParseReal(\"" + text + "\") gave " + ref::Hex(got.data(), got.size()) +
                  ", expected " + ref::Hex(want.value.data(), want.value.size()),
              data, size);
  }
  return 0;
}

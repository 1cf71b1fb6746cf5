// The integer and real-number parsers on any text: each must accept exactly
// the texts of its grammar (within range) and give the value the reference
// computes. The first byte picks the decimal separator, the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/number/numtext.h"
#include "fuzz/reference.h"

namespace {

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string sep = ref::SeparatorFor(data[0]);
  SetDecimalSeparator(sep);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::optional<std::int32_t> gotInt = ParseInt(text);
  const std::optional<std::int32_t> wantInt = ref::ExpectInt(text);
  if (gotInt.has_value() != wantInt.has_value()) {
    ref::Fail(std::string("ParseInt ") + (gotInt ? "accepted " : "rejected ") + Quoted(text),
              data, size);
  }
  if (gotInt && *gotInt != *wantInt) {
    ref::Fail("ParseInt(" + Quoted(text) + ") gave " + std::to_string(*gotInt) + ", expected " +
                  std::to_string(*wantInt),
              data, size);
  }

  const std::optional<Extended> gotReal = ParseReal(text);
  const std::optional<ref::Bytes10> wantReal = ref::ExpectReal(text, sep);
  if (gotReal.has_value() != wantReal.has_value()) {
    ref::Fail(std::string("ParseReal ") + (gotReal ? "accepted " : "rejected ") + Quoted(text) +
                  " with separator " + Quoted(sep),
              data, size);
  }
  if (gotReal) {
    const ref::Bytes10 got = ref::BytesOf(*gotReal);
    if (got != *wantReal) {
      ref::Fail("ParseReal(" + Quoted(text) + ") gave " + ref::Hex(got.data(), got.size()) +
                    ", expected " + ref::Hex(wantReal->data(), wantReal->size()),
                data, size);
    }
  }
  return 0;
}

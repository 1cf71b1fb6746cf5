#include "app/render_deep.h"

#include <charconv>
#include <string_view>

#include "app/render_options.h"
#include "engine/deep/deepmpfr.h"

const char* const kDeepHelp =
    "  --centre RE IM     draw the deep view centred on RE + IM i (decimal texts of\n"
    "                     any length, such as -0.75 or 1e-300) by the escape rule\n"
    "                     in exact arithmetic; needs --width; set kind, Julia\n"
    "                     constant and colours come from --settings or the defaults\n"
    "  --width W          the deep view's width, a decimal text: more than 0, at\n"
    "                     least 1e-4900, finite\n"
    "  --max-count M      the deep view's maximum count, 2..10000000 (default 10000)\n";

namespace {

// Why `text` is not a decimal number, or nothing.
std::optional<std::string> DecimalProblem(const std::string& text) {
  deep::Mp v(64);
  if (!deep::ReadDecimal(v, text)) return "a decimal number such as -0.75 or 1e-300";
  if (!mpfr_number_p(v.get())) return "a finite decimal number";
  return std::nullopt;
}

std::optional<std::string> WidthProblem(const std::string& text) {
  if (auto p = DecimalProblem(text)) return p;
  // Below 1e-4900 when the text rounded upwards lies below 1e-4900 rounded
  // downwards, at a precision that tells apart decimals of the text's length.
  const auto prec = static_cast<mpfr_prec_t>(4 * text.size() + 64);
  deep::Mp hi(prec), least(prec);
  deep::ReadDecimal(hi, text, MPFR_RNDU);
  deep::ReadDecimal(least, "1e-4900", MPFR_RNDD);
  if (mpfr_cmp(hi, least) < 0) return "a decimal number above 0 and at least 1e-4900";
  return std::nullopt;
}

std::optional<long> MaxCountOf(const std::string& text) {
  long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (v < kDeepMinCount || v > kDeepMaxCount) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::string> DeepValueForm(std::string_view option) {
  if (option == "--centre") return std::string("RE and IM, decimal numbers such as -0.75 or 1e-300");
  if (option == "--width") return std::string("a decimal number above 0 and at least 1e-4900");
  if (option == "--max-count") return std::string("a whole number from 2 to 10000000");
  return std::nullopt;
}

std::optional<std::string> TakeDeepOption(std::string_view option, const std::string& value,
                                          const std::string& second, DeepOptions& d) {
  const std::string name(option);
  if (option == "--centre") {
    if (auto p = DecimalProblem(value)) return name + " takes " + *p + " for RE, not " + ShownValue(value);
    if (auto p = DecimalProblem(second)) return name + " takes " + *p + " for IM, not " + ShownValue(second);
    d.centreRe = value;
    d.centreIm = second;
    return std::nullopt;
  }
  if (option == "--width") {
    if (auto p = WidthProblem(value)) return name + " takes " + *p + ", not " + ShownValue(value);
    d.width = value;
    return std::nullopt;
  }
  if (option == "--max-count") {
    if (!MaxCountOf(value)) return name + " takes " + *DeepValueForm(option) + ", not " + ShownValue(value);
    d.maxCount = value;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> DeepCombinationProblem(const DeepOptions& d) {
  if (d.centreRe && !d.width) return "--centre needs --width";
  if (d.width && !d.centreRe) return "--width needs --centre";
  if (d.maxCount && !d.centreRe) return "--max-count needs --centre and --width";
  return std::nullopt;
}

DeepView MakeDeepView(const DeepOptions& d, const TDrawParam& p) {
  DeepView v;
  v.mandel = p.mandel;
  if (!p.mandel) {
    v.juliaRe = p.kasanR;
    v.juliaIm = p.kasanI;
  }
  v.centreRe = *d.centreRe;
  v.centreIm = *d.centreIm;
  v.width = *d.width;
  v.maxCount = d.maxCount ? *MaxCountOf(*d.maxCount) : 10000;
  return v;
}

RowPipeline::SpanFunction DeepRows::Span() const {
  std::shared_ptr<const DeepPicture> pic = picture_;
  std::shared_ptr<std::atomic<bool>> stop = stop_;
  return [pic, stop](int r, int x0, int count, std::int32_t* out) {
    pic->Row(r, x0, x0 + count, out, *stop);
  };
}

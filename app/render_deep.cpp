#include "app/render_deep.h"

#include <charconv>
#include <string_view>

#include "app/render_options.h"
#include "engine/deep/deepmpfr.h"

const char* const kDeepUsage =
    "                       [--centre RE IM --width W [--max-count M]]\n";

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

bool ParseDeepOption(int argc, char** argv, int& i, DeepOptions& d) {
  const std::string_view arg = argv[i];
  const auto need = [&](int values) {
    if (i + values >= argc) {
      Refuse(std::string(arg) + (values == 1 ? " needs a value" : " needs two values, RE and IM"));
    }
  };
  const auto once = [&](bool given) {
    if (given) Refuse(std::string(arg) + " given twice");
  };
  if (arg == "--centre") {
    once(d.centreRe.has_value());
    need(2);
    const std::string re = argv[i + 1], im = argv[i + 2];
    if (auto p = DecimalProblem(re)) Refuse("--centre takes " + *p + " for RE, not " + re);
    if (auto p = DecimalProblem(im)) Refuse("--centre takes " + *p + " for IM, not " + im);
    d.centreRe = re;
    d.centreIm = im;
    i += 2;
    return true;
  }
  if (arg == "--width") {
    once(d.width.has_value());
    need(1);
    const std::string w = argv[++i];
    if (auto p = WidthProblem(w)) Refuse("--width takes " + *p + ", not " + w);
    d.width = w;
    return true;
  }
  if (arg == "--max-count") {
    once(d.maxCount.has_value());
    need(1);
    const std::string m = argv[++i];
    if (!MaxCountOf(m)) Refuse("--max-count takes a whole number from 2 to 10000000, not " + m);
    d.maxCount = m;
    return true;
  }
  return false;
}

void CheckDeepOptions(const DeepOptions& d) {
  if (d.centreRe && !d.width) Refuse("--centre needs --width");
  if (d.width && !d.centreRe) Refuse("--width needs --centre");
  if (d.maxCount && !d.centreRe) Refuse("--max-count needs --centre and --width");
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

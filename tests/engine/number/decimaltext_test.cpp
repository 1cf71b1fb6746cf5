// The one grammar of decimal numbers and the one digit loop of integers,
// through every reader that uses them: the view text (extended values and
// the exact view's texts), the deep engine's MPFR reader, the zoom path's
// rationals and the panel's parsers.
#include "engine/number/decimaltext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "engine/deep/deepmpfr.h"
#include "engine/number/extended.h"
#include "engine/number/numtext.h"
#include "engine/view/viewtext.h"
#include "engine/view/zoompath.h"

namespace {

// The extended view text with one value of `key` replaced.
std::string ViewWith(const std::string& key, const std::string& value) {
  std::string text =
      "sorapika-view 1\nset = julia\ncorner-re = -2\ncorner-im = -1.5\nrange = 3\n"
      "julia-re = 0\njulia-im = 0\nset-colour = 1 2 3\nouter-colour = 4 5 6\nboundary = 1\n"
      "red = 1 2\ngreen = 3 4\nblue = 5 6\ninvert = 0\nzoom = 1\n";
  const std::size_t at = text.find(key + " = ");
  const std::size_t end = text.find('\n', at);
  return text.substr(0, at) + key + " = " + value + text.substr(end);
}

bool ViewTextReads(const std::string& key, const std::string& value, ViewText* out = nullptr) {
  ViewText view;
  ViewTextError err;
  const bool ok = ParseViewText(ViewWith(key, value), view, err);
  if (ok && out) *out = view;
  return ok;
}

bool BlankEnds(const std::string& t) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return !t.empty() && (blank(t.front()) || blank(t.back()));
}

// An exact view with one text replaced.
bool ExactViewReads(const std::string& key, const std::string& value) {
  std::string text =
      "sorapika-view 1\narithmetic = exact\nset = mandelbrot\ncentre-re = -0.75\ncentre-im = 0.1\n"
      "width = 1e-20\nmax-count = 3000\njulia-re = 0\njulia-im = 0\nset-colour = 1 2 3\n"
      "outer-colour = 4 5 6\nboundary = 1\nred = 1 2\ngreen = 3 4\nblue = 5 6\ninvert = 0\nzoom = 1\n";
  const std::size_t at = text.find(key + " = ");
  const std::size_t end = text.find('\n', at);
  text = text.substr(0, at) + key + " = " + value + text.substr(end);
  ViewText view;
  ViewTextError err;
  return ParseViewText(text, view, err);
}

bool DeepReads(const std::string& text) {
  deep::Mp x(200);
  return deep::ReadDecimal(x, text);
}

// The zoom path reads the centre's real part as a rational.
bool ZoomReads(const std::string& text) {
  const DecimalSquare a{text, "0", "1e-3"};
  return !ZoomProblem(a, a, 1).has_value();
}

class DecimalText : public ::testing::Test {
 protected:
  void SetUp() override { SetDecimalSeparator("."); }
  void TearDown() override { SetDecimalSeparator("."); }
};

// Each text with what each reader made of it before they shared the grammar:
// the plain form (view texts, exact views, the deep engine), the zoom path
// (the plain form, exponents up to 100000), the panel (spaces, digits
// optional beside the point), and an extended value of a view text (the
// plain form, within the extended range).
struct Case {
  const char* text;
  bool plain, zoom, panel, extended;
};

constexpr Case kCases[] = {
    {"0", true, true, true, true},
    {"-0.75", true, true, true, true},
    {"+1.5e+3", true, true, true, true},
    {"1E-3", true, true, true, true},
    {"007.50", true, true, true, true},
    {"1e0000000000000000000005", true, true, true, true},
    {"1e100000", true, true, false, false},           // far beyond the extended range
    {"1e100001", true, false, false, false},          // past the zoom path's exponents
    {"1e-100000", true, true, true, true},            // reads as zero
    {"1e-100001", true, false, true, true},           // too fine for the zoom path
    {"0.5e-99999", true, true, true, true},
    {"1e99999999999999999999", true, false, false, false},
    {"1e-99999999999999999999", true, false, true, true},
    {"0e99999999999999999999", true, false, true, true},
    {"1.18973149535723176502e4932", true, true, true, true},
    {"1.2e4932", true, true, false, false},           // overflow of the extended format
    {".5", false, false, true, false},
    {"5.", false, false, true, false},
    {"-.", false, false, true, false},
    {".", false, false, true, false},
    {".e5", false, false, true, false},
    {" 1", false, false, true, false},
    {"1 ", false, false, true, false},
    {"  -2.5  ", false, false, true, false},
    {"\t1", false, false, false, false},
    {"", false, false, false, false},
    {" ", false, false, false, false},
    {"+", false, false, false, false},
    {"-", false, false, false, false},
    {"e5", false, false, false, false},
    {"1e", false, false, false, false},
    {"1e+", false, false, false, false},
    {"1e 5", false, false, false, false},
    {"1.e5", false, false, true, false},
    {"--1", false, false, false, false},
    {"+-1", false, false, false, false},
    {"1.5.2", false, false, false, false},
    {"1,5", false, false, false, false},
    {"1e5.0", false, false, false, false},
    {"1e5e5", false, false, false, false},
    {"0x10", false, false, false, false},
    {"inf", false, false, false, false},
    {"nan", false, false, false, false},
    {"$10", false, false, false, false},
    {"1_000", false, false, false, false},
    {"\xEF\xBC\x91", false, false, false, false},  // a full-width digit one
};

TEST_F(DecimalText, EveryReaderKeepsWhatItAccepted) {
  for (const Case& c : kCases) {
    const std::string t = c.text;
    SCOPED_TRACE('"' + t + '"');
    EXPECT_EQ(SplitDecimal(t).has_value(), c.plain);
    EXPECT_EQ(!DecimalTextProblem(t).has_value(), c.plain);
    EXPECT_EQ(DeepReads(t), c.plain);
    EXPECT_EQ(ZoomReads(t), c.zoom);
    EXPECT_EQ(ParseReal(t).has_value(), c.panel);
    // A view text's lines drop the blanks around a value before its grammar.
    if (BlankEnds(t)) continue;
    EXPECT_EQ(ExactViewReads("centre-re", t), c.plain);
    EXPECT_EQ(ViewTextReads("julia-re", t), c.extended);
  }
}

// The grammar as a regular expression, against every text of up to five
// characters from an alphabet of digits, points, exponents, signs, blanks
// and strangers: the plain form, and the panel's with a one- and a two-byte
// separator.
TEST_F(DecimalText, FormsAreTheirRegularLanguages) {
  const std::regex plain("[+-]?[0-9]+(\\.[0-9]+)?([eE][+-]?[0-9]+)?");
  const auto panelOf = [](const std::string& sep) {
    return std::regex(" *[+-]?([0-9]+(" + sep + "[0-9]*)?|" + sep + "[0-9]*)([eE][+-]?[0-9]+)? *");
  };
  const std::regex panelPoint = panelOf("\\."), panelComma = panelOf(","), panelTwo = panelOf("::");
  const std::string alphabet = "05.,:eE+- x";
  std::vector<std::string> texts{""};
  for (std::size_t from = 0, len = 0; len < 5; ++len) {
    const std::size_t to = texts.size();
    for (std::size_t i = from; i < to; ++i)
      for (const char ch : alphabet) texts.push_back(texts[i] + ch);
    from = to;
  }
  const DecimalForm comma{",", true, true}, two{"::", true, true}, point{".", true, true};
  ASSERT_EQ(texts.size(), 1u + 11 + 121 + 1331 + 14641 + 161051);
  int accepted = 0, panelAccepted = 0;
  for (const std::string& t : texts) {
    ASSERT_EQ(SplitDecimal(t).has_value(), std::regex_match(t, plain)) << '"' << t << '"';
    ASSERT_EQ(SplitDecimal(t, point).has_value(), std::regex_match(t, panelPoint)) << '"' << t << '"';
    ASSERT_EQ(SplitDecimal(t, comma).has_value(), std::regex_match(t, panelComma)) << '"' << t << '"';
    ASSERT_EQ(SplitDecimal(t, two).has_value(), std::regex_match(t, panelTwo)) << '"' << t << '"';
    accepted += SplitDecimal(t).has_value();
    panelAccepted += SplitDecimal(t, point).has_value();
  }
  // The alphabet reaches far into both languages.
  EXPECT_GT(accepted, 500);
  EXPECT_GT(panelAccepted, 2 * accepted);
}

TEST_F(DecimalText, PartsAreTheTextsOwn) {
  const auto p = SplitDecimal("-012.340E-0056");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->negative);
  EXPECT_EQ(p->intDigits, "012");
  EXPECT_TRUE(p->point);
  EXPECT_EQ(p->fracDigits, "340");
  EXPECT_TRUE(p->expNegative);
  EXPECT_EQ(p->expDigits, "0056");
  const auto q = SplitDecimal("  +,5  ", DecimalForm{",", true, true});
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->negative);
  EXPECT_EQ(q->intDigits, "");
  EXPECT_TRUE(q->point);
  EXPECT_EQ(q->fracDigits, "5");
  EXPECT_EQ(q->expDigits, "");
  const auto r = SplitDecimal("7");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->point);
  EXPECT_FALSE(r->negative);
}

// The panel and the view text read a number to the same extended value.
// Exponents beyond any that matter (around where the reading clamps them:
// 100000 and the length of the digits) give the same overflow or signed
// zero as exponents far beyond.
TEST_F(DecimalText, PanelAndViewTextReadTheSameValues) {
  const char* const texts[] = {
      "0", "-0", "1", "-0.725", "0.21", "1e-3", "7.62939453125E-5", "3e-4951", "1e-4951",
      "-3.3621031431120935063E-4932", "1.18973149535723176502e4932", "0.10000000000000000000000000000000000000000000000000001",
      "0.0001e-100000", "1e-100002", "1e-100003", "1e-100004", "1e-100005", "-1e-100003",
      "0.0009999e-2475000000000000000000", "-0.00005e-99999999999999999999999", "0e100004",
      "-0.000e100005", "1000000000e-4960"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    ViewText view;
    ASSERT_TRUE(ViewTextReads("julia-re", t, &view));
    const std::optional<Extended> panel = ParseReal(t);
    ASSERT_TRUE(panel);
    EXPECT_EQ(ExtToBytes(*panel), ExtToBytes(view.rec.kasanR));
  }
  for (const char* t : {"1e100002", "1e100003", "1e100004", "1e100005", "-1e100004", "0.00001e100009",
                        "1e99999999999999999999"}) {
    SCOPED_TRACE(t);
    Extended v = 0;
    EXPECT_EQ(ReadExtended(*SplitDecimal(t), v), ExtendedRead::kOverflow);
    EXPECT_FALSE(ParseReal(t));
    EXPECT_FALSE(ViewTextReads("julia-re", t));
  }
  Extended v = 1;
  ASSERT_EQ(ReadExtended(*SplitDecimal("-1e-100003"), v), ExtendedRead::kOk);
  EXPECT_EQ(ExtToBytes(v), ExtToBytes(-Extended(0)));
}

// ------------------------------------------------------------ integers

TEST(DigitLoop, ValuesUpToTheLimit) {
  const struct {
    const char* digits;
    unsigned base;
    std::uint64_t limit;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"", 10, 5, 0},
      {"0", 10, 0, 0},
      {"000000000000000000000000000012", 10, 12, 12},
      {"13", 10, 12, std::nullopt},
      {"2147483647", 10, 2147483647u, 2147483647u},
      {"2147483648", 10, 2147483647u, std::nullopt},
      {"2147483648", 10, 2147483648u, 2147483648u},
      {"99999999999999999999999999999", 10, 2147483648u, std::nullopt},  // stops before overflow
      {"1a", 10, 1000, std::nullopt},
      {"1 ", 10, 1000, std::nullopt},
      {"-1", 10, 1000, std::nullopt},
      {"fF", 16, 255, 255},
      {"FFFFFFFF", 16, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"100000000", 16, 0xFFFFFFFFu, std::nullopt},
      {"0000000000000000000000ffffffff", 16, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"g", 16, 100, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DigitValue(c.digits, c.base, c.limit), c.value) << '"' << c.digits << "\" base " << c.base;
  }
}

// The 32-bit decimal integer, and the two grammars on it: the panel's
// (spaces before, "$" hexadecimal) and the view text's (blanks only between
// integers).
TEST(DigitLoop, TheTwoIntegerGrammarsShareTheDecimalInteger) {
  const struct {
    const char* text;
    std::optional<std::int32_t> value;  // SignedInt32
    std::optional<std::int32_t> panel;  // ParseInt
  } cases[] = {
      {"0", 0, 0},
      {"+7", 7, 7},
      {"-0", 0, 0},
      {"2147483647", 2147483647, 2147483647},
      {"-2147483648", INT32_MIN, INT32_MIN},
      {"2147483648", std::nullopt, std::nullopt},
      {"-2147483649", std::nullopt, std::nullopt},
      {"00000000000000000000000000001", 1, 1},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"  12", std::nullopt, 12},
      {"  -12", std::nullopt, -12},
      {" ", std::nullopt, std::nullopt},
      {"\t1", std::nullopt, std::nullopt},
      {"$FF", std::nullopt, 255},
      {"  $ffffffff", std::nullopt, -1},
      {"$80000000", std::nullopt, INT32_MIN},
      {"$100000000", std::nullopt, std::nullopt},
      {"$", std::nullopt, std::nullopt},
      {"$-1", std::nullopt, std::nullopt},
      {"$ 1", std::nullopt, std::nullopt},
      {"-$1", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE('"' + std::string(c.text) + '"');
    EXPECT_EQ(SignedInt32(c.text), c.value);
    EXPECT_EQ(ParseInt(c.text), c.panel);
    if (BlankEnds(c.text)) continue;
    ViewText view;
    EXPECT_EQ(ViewTextReads("boundary", c.text, &view), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(view.rec.kyoukai, *c.value);
    }
  }
}

}  // namespace

// Number texts and parsers: the formats of the settings panel, the click
// corners and the cursor readout, and the two parsers.
#include "engine/number/numtext.h"

#include "engine/number/extended.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/ext_literal.h"

namespace {

const Extended kInf = ExtInfinity();
const Extended kNan = ExtQuietNaN();

// Every test starts and ends with a full stop as the separator.
class NumText : public ::testing::Test {
 protected:
  void SetUp() override { SetDecimalSeparator("."); }
  void TearDown() override { SetDecimalSeparator("."); }
};

struct TextCase {
  Extended value;
  const char* text;
};

// Bit-exact comparison, so that -0 and 0 differ.
::testing::AssertionResult SameValue(Extended a, Extended b) {
  if (a == b && ExtSignBit(a) == ExtSignBit(b)) return ::testing::AssertionSuccess();
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04X %016llX vs %04X %016llX", ExtSignExp(a),
                static_cast<unsigned long long>(ExtSignificand(a)), ExtSignExp(b),
                static_cast<unsigned long long>(ExtSignificand(b)));
  return ::testing::AssertionFailure() << buf;
}

// ---------------------------------------------------------------- integers

TEST_F(NumText, IntToTextIsPlainDecimal) {
  const struct {
    std::int32_t value;
    const char* text;
  } cases[] = {
      {0, "0"},           {1, "1"},
      {-1, "-1"},         {255, "255"},
      {1000000, "1000000"}, {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(IntToText(c.value), c.text) << c.text;
}

TEST_F(NumText, ParseIntAcceptsDecimalAndHexadecimal) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"0", 0},
      {"12", 12},
      {" 12", 12},
      {"   -5", -5},
      {"+7", 7},
      {"-0", 0},
      {"007", 7},
      {"300", 300},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"+2147483647", INT32_MAX},
      {"000000000000000000002147483647", INT32_MAX},
      {"$FF", 255},
      {"$ff", 255},
      {"$aBc", 0xABC},
      {" $10", 16},
      {"$7FFFFFFF", INT32_MAX},
      {"$80000000", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"$000000001", 1},
  };
  for (const auto& c : cases) {
    const auto v = ParseInt(c.text);
    ASSERT_TRUE(v.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(*v, c.value) << '"' << c.text << '"';
  }
}

TEST_F(NumText, ParseIntRejectsEverythingElse) {
  const char* const cases[] = {
      "",           " ",           "12 ",        "1.5",        "1,5",
      "2147483648", "-2147483649", "4294967295", "99999999999999999999",
      "$",          " $",          "-$1",        "+$1",        "$100000000",
      "$G",         "$ 1",         "$1 ",        "1e3",        "0x10",
      "- 5",        "--1",         "+-1",        "+",          "-",
      "1,000",      "\t1",         "12a",        "a12",        "1 2",
  };
  for (const char* c : cases) EXPECT_FALSE(ParseInt(c).has_value()) << '"' << c << '"';
  // A text with an embedded NUL is not cut short at it.
  EXPECT_FALSE(ParseInt(std::string_view("12\0", 3)).has_value());
}

// ------------------------------------------------------------ real numbers

TEST_F(NumText, RealToTextTable) {
  const TextCase cases[] = {
      {2.5_x, "2.5"},
      {-0.725_x, "-0.725"},
      {0.0001_x, "0.0001"},
      {2.5_x / 32768, "7.62939453125E-5"},
      {1e15_x, "1E15"},
      {0.0_x, "0"},
      {-0.0_x, "0"},
      {0.21_x, "0.21"},
      {-2.0_x, "-2"},
      {-1.25_x, "-1.25"},
      {1.25_x, "1.25"},
      {100.0_x, "100"},
      {0.5_x, "0.5"},
      {0.05_x, "0.05"},
      {0.001_x, "0.001"},
      {0.00001_x, "1E-5"},
      {0.1_x, "0.1"},
      {1.0_x / 3, "0.333333333333333"},
      {2.0_x / 3, "0.666666666666667"},
      {-2.0_x / 3, "-0.666666666666667"},
      {-1234.5_x, "-1234.5"},
      {123456789012345.0_x, "123456789012345"},
      {999999999999999.0_x, "999999999999999"},
      {999999999999999.4_x, "999999999999999"},
      {999999999999999.5_x, "1E15"},  // exact tie rounds up, carry to e = 16
      {999999999999998.5_x, "999999999999999"},  // exact tie: up, not to even
      {-999999999999998.5_x, "-999999999999999"},
      {1e16_x, "1E16"},
      {1.5e20_x, "1.5E20"},
      {-1.5e-20_x, "-1.5E-20"},
      {12345678901234567890.0_x, "1.23456789012346E19"},
      {1e100_x, "1E100"},
      {ExtMax(), "1.18973149535723E4932"},
      {-ExtMax(), "-1.18973149535723E4932"},
      {ExtMinNormal(), "3.36210314311209E-4932"},
      {ExtTrueMin(), "3.64519953188247E-4951"},
      {-ExtTrueMin(), "-3.64519953188247E-4951"},
      {kInf, "INF"},
      {-kInf, "INF"},
      {kNan, "NAN"},
      {-kNan, "NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(RealToText(c.value), c.text) << c.text;
}

// The sixteenth digit is that of the exact binary value, not of the decimal
// literal nor of a double.
TEST_F(NumText, RealToTextRoundsTheExactValue) {
  // 9.999999999999995_x is 9.99999999999999499966...: below the tie.
  const Extended belowTen = 9.999999999999995_x;
  const Extended aboveTen = ExtNextAway(belowTen);  // ...950005...
  // 0.00009999999999999995_x is 9.99999999999999499997...E-5.
  const Extended belowTiny = 0.00009999999999999995_x;
  const Extended aboveTiny = ExtNextAway(belowTiny);
  const TextCase cases[] = {
      {belowTen, "9.99999999999999"},
      {aboveTen, "10"},
      {-aboveTen, "-10"},
      {belowTiny, "9.99999999999999E-5"},
      {aboveTiny, "0.0001"},  // the carry makes it plain
      // Converted to double this would become 1.0000000000000051.
      {1.000000000000004999_x, "1"},
      {1.000000000000005001_x, "1.00000000000001"},
      // Exact ties of dyadic values.
      {0.0009765625_x, "0.0009765625"},
      {1.0_x + 0x1p-60_x, "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(RealToText(c.value), c.text) << c.text;
}

TEST_F(NumText, GeneralTextWithFewerDigits) {
  const struct {
    Extended value;
    int digits;
    const char* text;
  } cases[] = {
      {1e12_x, 12, "1E12"},
      {999999999999.0_x, 12, "999999999999"},
      {999999999999.5_x, 12, "1E12"},
      {1234567890123.0_x, 12, "1.23456789012E12"},
      {-1.5e-5_x, 11, "-1.5E-5"},
      {0.000123456789012345_x, 11, "0.00012345678901"},
      {2.0_x / 3, 11, "0.66666666667"},
      {99999999999.5_x, 11, "1E11"},
      {ExtMax(), 12, "1.18973149536E4932"},
      {0.125_x, 2, "0.13"},
      {0.5_x, 1, "0.5"},
      {9.5_x, 1, "1E1"},
  };
  for (const auto& c : cases) EXPECT_EQ(GeneralText(c.value, c.digits), c.text) << c.text;
}

// ------------------------------------------------------------ fixed texts

TEST_F(NumText, FixedTextTable) {
  const struct {
    Extended value;
    int sig;
    int decimals;
    const char* text;
  } cases[] = {
      {-1.375_x, 12, 9, "-1.375000000"},
      {-0.625_x, 12, 9, "-0.625000000"},
      {0.0_x, 12, 9, "0.000000000"},
      {-0.0_x, 12, 9, "0.000000000"},
      {-2.0_x, 11, 8, "-2.00000000"},
      {123.0_x, 12, 9, "123.000000000"},
      // The decimals bound the rounding...
      {0.0000000004_x, 12, 9, "0.000000000"},
      {-0.0000000004_x, 12, 9, "0.000000000"},  // rounds to zero: no sign
      {-0.0000000006_x, 12, 9, "-0.000000001"},
      {0.00000000049_x, 12, 9, "0.000000000"},
      {0.000000000051_x, 12, 9, "0.000000000"},
      {0.0009765625_x, 12, 9, "0.000976563"},  // exact tie: up
      {-0.0009765625_x, 12, 9, "-0.000976563"},
      {0.001953125_x, 11, 8, "0.00195313"},
      {9.99999999975_x, 12, 9, "10.000000000"},
      {0.125_x, 12, 2, "0.13"},
      {2.5_x, 12, 0, "3"},
      // ...and so do the significant digits.
      {123456.123456789_x, 12, 9, "123456.123457000"},
      {12345.678901234_x, 11, 8, "12345.67890100"},
      {999999999999.4_x, 12, 9, "999999999999.000000000"},
      {-99999999999.4_x, 11, 8, "-99999999999.00000000"},
      // More digits before the point than significant digits: general text.
      {999999999999.5_x, 12, 9, "1E12"},
      {1234567890123.0_x, 12, 9, "1.23456789012E12"},
      {-5e20_x, 12, 9, "-5E20"},
      {123456789012.0_x, 11, 8, "1.2345678901E11"},
      {ExtMax(), 12, 9, "1.18973149536E4932"},
      {ExtTrueMin(), 12, 9, "0.000000000"},
      {kInf, 12, 9, "INF"},
      {-kInf, 11, 8, "INF"},
      {kNan, 12, 9, "NAN"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FixedText(c.value, c.sig, c.decimals), c.text) << c.text;
}

// The corner texts of a click and the cursor readout of the default view
// (corner -2, -1.25; range 2.5), computed in the order the window does.
TEST_F(NumText, ClickAndCursorTextsOfTheDefaultView) {
  const Extended kaisiR = -2.0_x, kaisiI = -1.25_x, range = 2.5_x;
  const auto corner = [&](int offset, Extended base) {
    return offset * range * 0.0025_x + base;
  };
  // Zoom "X 2" (half-width 100), click at (200, 199).
  EXPECT_EQ(ClickCornerText(corner(200 - 100, kaisiR)), "-1.375000000");
  EXPECT_EQ(ClickCornerText(corner(399 - 199 - 100, kaisiI)), "-0.625000000");
  EXPECT_EQ(RealToText(range / (200.0_x / 100)), "1.25");
  // Zoom "X 1/2" (half-width 400), click at (0, 399).
  EXPECT_EQ(ClickCornerText(corner(0 - 400, kaisiR)), "-4.500000000");
  EXPECT_EQ(ClickCornerText(corner(399 - 399 - 400, kaisiI)), "-3.750000000");
  // Cursor at (0, 399) and (399, 0).
  EXPECT_EQ(CursorText(corner(0, kaisiR)), "-2.00000000");
  EXPECT_EQ(CursorText(corner(399 - 399, kaisiI)), "-1.25000000");
  const Extended x399 = corner(399, kaisiR);
  const Extended y399 = corner(399 - 0, kaisiI);
  ASSERT_LT(x399, 0.49375_x);  // 0.493749999999999999869...: rounding matters
  EXPECT_EQ(CursorText(x399), "0.49375000");
  EXPECT_EQ(CursorText(y399), "1.24375000");
  // Outside the picture while dragging.
  EXPECT_EQ(CursorText(corner(-50, kaisiR)), "-2.31250000");
}

// --------------------------------------------------------------- parser

TEST_F(NumText, ParseRealAcceptsTheGrammar) {
  const struct {
    const char* text;
    Extended value;
  } cases[] = {
      {"1.5", 1.5_x},
      {" 1.5", 1.5_x},
      {"1.5 ", 1.5_x},
      {"  -2.5  ", -2.5_x},
      {"+3", 3.0_x},
      {"-0", -0.0_x},
      {"1e-3", 0.001_x},
      {"1E5", 1e5_x},
      {"1e+5", 1e5_x},
      {"-1.5E-5", -1.5e-5_x},
      {".5", 0.5_x},
      {"5.", 5.0_x},
      {"-.25", -0.25_x},
      {".", 0.0_x},
      {"-.", -0.0_x},
      {".e5", 0.0_x},
      {"0.21", 0.21_x},
      {"-0.725", -0.725_x},
      {"007.50", 7.5_x},
      {"7.62939453125E-5", 2.5_x / 32768},
      {"0.10000000000000000000000000000000000000000000000000001", 0.1_x},
      {"1.18973149535723176502e4932", ExtMax()},
      {"-1.18973149535723176502E4932", -ExtMax()},
      {"3.3621031431120935063E-4932", ExtMinNormal()},
      {"3e-4951", ExtTrueMin()},   // underflow: the smallest subnormal
      {"1e-4951", 0.0_x},            // below half of it: zero
      {"-1e-99999", -0.0_x},
      {"0e999999999999999999999", 0.0_x},
      {"1e0000000000000000000005", 1e5_x},
      // Exponents past a long's range, after leading zeros in the digits
      // (which MPFR alone takes for infinity), and at the edge of the range.
      {"0.0009999e-2475000000000000000000", 0.0_x},
      {"-.00005e-99999999999999999999999", -0.0_x},
      {"0.0001e-100000", 0.0_x},
      {"0.0000000000000000000000001e4957", 1e4932_x},
      {"1000000000e-4960", 1e-4951_x},
  };
  for (const auto& c : cases) {
    const auto v = ParseReal(c.text);
    ASSERT_TRUE(v.has_value()) << '"' << c.text << '"';
    EXPECT_TRUE(SameValue(*v, c.value)) << '"' << c.text << '"';
  }
}

TEST_F(NumText, ParseRealRejectsEverythingElse) {
  const char* const cases[] = {
      "",      " ",      "inf",     "INF",    "-inf",   "nan",    "NAN",
      "infinity", "0x1p3", "0x10",  "0X1",    "e5",     "E5",     "1e",
      "1e+",   "1e-",    "--1",     "+-1",    "1.5.2",  "1,5",    "1 5",
      "1.5x",  "\t1",    "1\t",     "1e5.0",  "- 1",    "1_000",  "E",
      "+",     "-",      "..",      "1e 5",   "1 e5",   "$10",    "1e5e5",
      "1.2e4932", "1e5000", "-1e5000",  // overflow
      "0.001e99999999999999999999999", "-10e2475000000000000000000",
  };
  for (const char* c : cases) EXPECT_FALSE(ParseReal(c).has_value()) << '"' << c << '"';
  EXPECT_FALSE(ParseReal(std::string_view("1\0", 2)).has_value());
}

// Only the current separator separates.
TEST_F(NumText, SeparatorIsUsedBothWays) {
  EXPECT_FALSE(ParseReal("1,5").has_value());

  SetDecimalSeparator(",");
  EXPECT_EQ(DecimalSeparator(), ",");
  EXPECT_EQ(RealToText(2.5_x), "2,5");
  EXPECT_EQ(RealToText(2.5_x / 32768), "7,62939453125E-5");
  EXPECT_EQ(RealToText(1e15_x), "1E15");
  EXPECT_EQ(ClickCornerText(-1.375_x), "-1,375000000");
  EXPECT_EQ(CursorText(0.5_x), "0,50000000");
  EXPECT_EQ(FixedText(2.5_x, 12, 0), "3");
  EXPECT_TRUE(SameValue(ParseReal("1,5").value_or(0), 1.5_x));
  EXPECT_TRUE(SameValue(ParseReal(" -,5e1 ").value_or(0), -5.0_x));
  EXPECT_FALSE(ParseReal("1.5").has_value());
  EXPECT_FALSE(ParseReal("1,5,0").has_value());
  EXPECT_FALSE(ParseInt("1,5").has_value());

  // A separator of more than one byte (U+066B ARABIC DECIMAL SEPARATOR).
  SetDecimalSeparator("\xd9\xab");
  EXPECT_EQ(RealToText(-0.725_x), "-0\xd9\xab" "725");
  EXPECT_TRUE(SameValue(ParseReal("-0\xd9\xab" "725").value_or(0), -0.725_x));
  EXPECT_FALSE(ParseReal("-0\xd9").has_value());
  EXPECT_FALSE(ParseReal("0.5").has_value());

  SetDecimalSeparator("");
  EXPECT_EQ(DecimalSeparator(), ".");
}

// --------------------------------------------------------------- locale

// A comma locale, de_DE.UTF-8: the system's when installed, otherwise built
// once with localedef into a folder that LOCPATH names during each test.
class NumTextLocale : public NumText {
 protected:
  static void SetUpTestSuite() {
    locale_t sys = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (sys != static_cast<locale_t>(nullptr)) {
      freelocale(sys);
      available_ = true;
      return;
    }
    dir_ = std::filesystem::temp_directory_path() /
           ("numtext_locale_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir_ / "de_DE.UTF-8").string() +
                            "' >/dev/null 2>&1";
    available_ = std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }
  void SetUp() override {
    NumText::SetUp();
    if (!available_) GTEST_SKIP() << "no de_DE.UTF-8 locale and localedef could not build one";
    if (!dir_.empty()) ::setenv("LOCPATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("LOCPATH");
    ::unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");
    NumText::TearDown();
  }
  static inline bool available_ = false;
  static inline std::filesystem::path dir_;
};

TEST_F(NumTextLocale, InitReadsTheLocaleAndKeepsNumbersInC) {
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  InitDecimalSeparatorFromLocale();
  EXPECT_EQ(DecimalSeparator(), ",");
  // The C library's own number formatting is left in the C convention.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  EXPECT_STREQ(buf, "1.5");
  EXPECT_EQ(RealToText(-0.725_x), "-0,725");
  EXPECT_TRUE(SameValue(ParseReal("-0,725").value_or(0), -0.725_x));

  ::setenv("LC_ALL", "C", 1);
  InitDecimalSeparatorFromLocale();
  EXPECT_EQ(DecimalSeparator(), ".");
}

// Whatever the process's numeric locale (a toolkit may set it), the texts
// use the program's separator only, and a thread's own locale survives.
TEST_F(NumTextLocale, ConversionsIgnoreTheProcessLocale) {
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  EXPECT_EQ(RealToText(2.5_x), "2.5");
  EXPECT_EQ(ClickCornerText(-1.375_x), "-1.375000000");
  EXPECT_TRUE(SameValue(ParseReal("2.5").value_or(0), 2.5_x));
  EXPECT_FALSE(ParseReal("2,5").has_value());
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  EXPECT_STREQ(buf, "1,5");  // the process locale is untouched

  // A thread locale with the comma (duplocale: glibc's newlocale leaks its
  // LOCPATH list).
  locale_t de = duplocale(LC_GLOBAL_LOCALE);
  ASSERT_NE(de, static_cast<locale_t>(nullptr));
  std::setlocale(LC_NUMERIC, "C");
  const locale_t old = uselocale(de);
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  ASSERT_STREQ(buf, "1,5");
  EXPECT_EQ(RealToText(2.5_x), "2.5");
  EXPECT_TRUE(SameValue(ParseReal("2.5").value_or(0), 2.5_x));
  EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), de);
  uselocale(old);
  freelocale(de);
}

// --------------------------------------------------------------- properties

// An extended value from a random significand and an exponent in [lo, hi].
Extended RandomValue(std::mt19937_64& rng, int lo, int hi) {
  const std::uint64_t m = rng() | (std::uint64_t{1} << 63);
  const int e = std::uniform_int_distribution<int>(lo, hi)(rng);
  const Extended v = Extended(m) * ExtPow2(-63) * ExtPow2(e);  // one rounding, as ldexp
  return (rng() & 1) ? -v : v;
}

// The text of a value read back is the value rounded to 15 significant
// digits. The expectation comes from printf's own rounding to nearest
// (ties to even), so exact and near ties are left out. glibc's printf and
// strtold on the x87 format are the oracle: on x86 only.
#if defined(__x86_64__) || defined(__i386__)
TEST_F(NumText, RealTextRoundTrip) {
  std::mt19937_64 rng(20240611);
  int checked = 0;
  for (int i = 0; i < 6000; ++i) {
    const Extended v = (i % 2 == 0) ? RandomValue(rng, -16445, 16383)
                                       : RandomValue(rng, -20, 60);
    char wide[64];
    const long double hv = ToX87(v);
    std::snprintf(wide, sizeof wide, "%.40Le", std::fabs(hv));
    const std::string tail(wide + 16, wide + 42);  // digits 16 to 41
    if (tail == std::string("5") + std::string(25, '0')) continue;
    char narrow[64];
    std::snprintf(narrow, sizeof narrow, "%.14Le", hv);
    const Extended expected = FromX87(std::strtold(narrow, nullptr));

    const std::string text = RealToText(v);
    const auto back = ParseReal(text);
    if (ExtIsNonFinite(expected)) {
      EXPECT_FALSE(back.has_value()) << text;
      continue;
    }
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_TRUE(SameValue(*back, expected)) << text << " from " << wide;
    // Scientific exactly outside 0.0001 <= |value| < 10^15.
    const bool plain = ExtAbs(expected) >= 0.0001_x && ExtAbs(expected) < 1e15_x;
    EXPECT_EQ(text.find('E') == std::string::npos, plain) << text;
    ++checked;
  }
  EXPECT_GT(checked, 5900);
}
#endif

// The significant digits (no leading or trailing zeros) of a shown text and
// the decimal exponent of its first digit, read without the formatter.
struct ShownNumber {
  std::string digits;
  int exp10 = 0;
};
ShownNumber ReadShown(const std::string& text) {
  ShownNumber r;
  const std::size_t e = text.find('E');
  const std::string mantissa = text.substr(0, e);
  int beforePoint = 0;  // digits read before the point, leading zeros aside
  int zerosAfterPoint = 0;
  bool point = false;
  for (char ch : mantissa) {
    if (ch == '.') {
      point = true;
    } else if (ch >= '0' && ch <= '9') {
      if (r.digits.empty() && ch == '0') {
        if (point) ++zerosAfterPoint;
        continue;
      }
      r.digits += ch;
      if (!point) ++beforePoint;
    }
  }
  r.exp10 = (beforePoint > 0 ? beforePoint - 1 : -zerosAfterPoint - 1) +
            (e == std::string::npos ? 0 : std::stoi(text.substr(e + 1)));
  while (!r.digits.empty() && r.digits.back() == '0') r.digits.pop_back();
  return r;
}

// A decimal with 15 significant digits is shown as the same digits.
TEST_F(NumText, FifteenDigitDecimalsShowThemselves) {
  std::mt19937_64 rng(77);
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t mant =
        std::uniform_int_distribution<std::uint64_t>(100000000000000, 999999999999999)(rng);
    const int exp10 = (i % 2 == 0) ? std::uniform_int_distribution<int>(-4900, 4900)(rng)
                                   : std::uniform_int_distribution<int>(-10, 20)(rng);
    std::string digits = std::to_string(mant);
    const std::string text = digits.substr(0, 1) + "." + digits.substr(1) + "E" +
                             std::to_string(exp10);
    const auto v = ParseReal(text);
    ASSERT_TRUE(v.has_value()) << text;

    const std::string shown = RealToText(*v);
    const ShownNumber got = ReadShown(shown);
    while (digits.back() == '0') digits.pop_back();
    EXPECT_EQ(got.digits, digits) << text << " shown as " << shown;
    EXPECT_EQ(got.exp10, exp10) << text << " shown as " << shown;
  }
}

// Concurrent callers share nothing mutable.
TEST_F(NumText, ConcurrentCallersAgree) {
  std::vector<Extended> values;
  std::mt19937_64 rng(5);
  for (int i = 0; i < 500; ++i) values.push_back(RandomValue(rng, -100, 100));
  std::vector<std::string> expected;
  for (Extended v : values) expected.push_back(RealToText(v) + "|" + CursorText(v));

  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        for (std::size_t i = 0; i < values.size(); ++i) {
          const std::string text = RealToText(values[i]);
          const auto back = ParseReal(text);
          if (text + "|" + CursorText(values[i]) != expected[i] || !back.has_value())
            ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace

// Encodings that are not normal numbers are shown as the arithmetic takes
// them: a pseudo-denormal as its normal value, the others as "NAN".
TEST(NumTextEncodings, OddEncodingsShowTheValueTheArithmeticUses) {
  SetDecimalSeparator(".");
  const Ext10 pseudoDenormal = {0x01, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x00};
  const Extended normal = (1.0_x + ExtPow2(-63)) * ExtPow2(-16382);
  EXPECT_EQ(RealToText(ExtFromBytes(pseudoDenormal)), RealToText(normal));
  EXPECT_EQ(RealToText(ExtFromBytes(pseudoDenormal)), "3.36210314311209E-4932");
  const Ext10 unnormal = {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F};  // integer bit clear
  const Ext10 pseudoInfinity = {0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x7F};
  for (const Ext10& b : {unnormal, pseudoInfinity}) {
    EXPECT_EQ(RealToText(ExtFromBytes(b)), "NAN");
    EXPECT_EQ(CursorText(ExtFromBytes(b)), "NAN");
  }
}

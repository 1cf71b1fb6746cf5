// Inputs that hold a view: a view text or a settings record, told apart by
// the first line that is not blank, as the parser of view texts reads lines.
#include "engine/view/viewinput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TSettingRec Defaults() {
  TSettingRec rec;
  DefaultSetting(rec);
  return rec;
}

std::string RecordBytes(const TSettingRec& rec) {
  const SettingBytes b = EncodeSettingRec(rec);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

const char* KindName(std::optional<ViewInputKind> kind) {
  if (!kind) return "undecided";
  return *kind == ViewInputKind::kViewText ? "view text" : "record";
}

struct KindCase {
  std::string bytes;
  bool whole;
  const char* want;  // KindName
};

TEST(ViewInputKind, FirstLineThatIsNotBlank) {
  const std::string text = WriteViewText(Defaults());
  const std::string bom = "\xEF\xBB\xBF";
  const KindCase cases[] = {
      {text, true, "view text"},
      {bom + text, true, "view text"},
      {"\n\n  \t\r\n\t\n" + text, true, "view text"},
      {bom + std::string(200, '\n') + text, true, "view text"},
      {"   sorapika-view 1\n", true, "view text"},
      {"sorapika-view\t1\n", true, "view text"},
      // Begins with the word: a view text, whose parser gives the reason.
      {"sorapika-view 2\n", true, "view text"},
      {"sorapika-viewer\n", true, "view text"},
      {RecordBytes(Defaults()), true, "record"},
      {std::string(112, '\0'), true, "record"},
      {"", true, "record"},
      {"\n \n\r\n", true, "record"},
      {" \r", true, "record"},  // a last CR ends the last line
      {"sorapika-vie", true, "record"},
      {"Sorapika-view 1\n", true, "record"},
      {"# sorapika-view 1\n", true, "record"},
      // A CR inside a line: the line is not blank, and not the header.
      {"\r \nsorapika-view 1\n", true, "record"},
      {"\r\rsorapika-view 1\n", true, "record"},
      // Half a byte-order mark is no mark.
      {"\xEF\xBB" "sorapika-view 1\n", true, "record"},
      // What more bytes could still decide.
      {"", false, "undecided"},
      {"\xEF", false, "undecided"},
      {bom, false, "undecided"},
      {"\n\n  ", false, "undecided"},
      {"\r", false, "undecided"},
      {"  sorapika-v", false, "undecided"},
      {"sorapika-view", false, "view text"},
      {"sorapika-x", false, "record"},
      {"\xEF" "x", false, "record"},
      {std::string(1, '\0'), false, "record"},
  };
  for (const KindCase& c : cases) {
    EXPECT_STREQ(KindName(ViewInputKindOf(c.bytes, c.whole)), c.want)
        << testing::PrintToString(c.bytes) << (c.whole ? " (whole)" : " (a beginning)");
  }
}

// A kind told from the first bytes is the kind of the whole input, at every
// length at which it is told; and the whole input is always told.
TEST(ViewInputKind, ToldEarlyAsTheWholeIsTold) {
  const std::string text = WriteViewText(Defaults());
  const std::vector<std::string> inputs = {
      text, "\xEF\xBB\xBF\r\n \n" + text, RecordBytes(Defaults()), "\n\n\r\r\n", " \t sorapika-vi\n", "\r\n\r"};
  for (const std::string& input : inputs) {
    const std::optional<ViewInputKind> whole = ViewInputKindOf(input, true);
    ASSERT_TRUE(whole.has_value());
    for (std::size_t n = 0; n <= input.size(); ++n) {
      const std::optional<ViewInputKind> early = ViewInputKindOf(std::string_view(input).substr(0, n), false);
      if (early) {
        EXPECT_EQ(*early, *whole) << testing::PrintToString(input) << " told after " << n << " bytes";
      }
    }
  }
}

// Every text told as a view text by a byte-order mark, blank lines or blanks
// before the header is one that the parser reads as the same view.
TEST(ViewInputParse, ViewTextsAsTheParserReadsThem) {
  TSettingRec rec = Defaults();
  rec.range = Extended(0.5);
  const std::string text = WriteViewText(rec);
  for (const std::string& input :
       {text, "\xEF\xBB\xBF" + text, "\r\n\n \t\n" + text, std::string("sorapika-view\t1") + text.substr(15)}) {
    ASSERT_EQ(ViewInputKindOf(input, true), ViewInputKind::kViewText) << input;
    ViewText view;
    ViewTextError err;
    ASSERT_TRUE(ParseViewInput(input, ViewInputKind::kViewText, view, err)) << err.line << " " << err.reason;
    EXPECT_TRUE(SameRecord(view.rec, rec));
    EXPECT_EQ(view.arithmetic, ViewArithmetic::kExtended);
  }
  // A fault is the parser's, by line and key.
  ViewText view;
  ViewTextError err;
  const std::string bad = "\xEF\xBB\xBF\n" + text + "zom = 2\n";
  ASSERT_FALSE(ParseViewInput(bad, ViewInputKind::kViewText, view, err));
  EXPECT_EQ(err.line, 18);
  EXPECT_EQ(err.key, "zom");
  EXPECT_EQ(err.reason, "unknown key");
}

// A settings record is its first 112 bytes, whatever follows; fewer bytes
// are no record.
TEST(ViewInputParse, RecordsOfTheirFirstBytes) {
  TSettingRec rec = Defaults();
  rec.kaisiR = Extended(-0.75);
  rec.gap1 = {7, 9};
  rec.hanten = 5;
  const std::string bytes = RecordBytes(rec);
  for (const std::string& input : {bytes, bytes + "more bytes that are not looked at"}) {
    ViewText view;
    ViewTextError err;
    ASSERT_TRUE(ParseViewInput(input, ViewInputKind::kRecord, view, err));
    EXPECT_TRUE(SameRecord(view.rec, rec));
    EXPECT_EQ(view.arithmetic, ViewArithmetic::kExtended);
  }
  ViewText view;
  view.rec.aka = 12345;
  ViewTextError err;
  EXPECT_FALSE(ParseViewInput(bytes.substr(0, 111), ViewInputKind::kRecord, view, err));
  EXPECT_EQ(view.rec.aka, 12345);
  EXPECT_FALSE(RecordOfBytes("").has_value());
}

}  // namespace

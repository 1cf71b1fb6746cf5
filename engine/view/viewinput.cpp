#include "engine/view/viewinput.h"

#include <cstring>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kHeaderWord = "sorapika-view";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// True when `head` is a proper beginning of `word` (empty included).
bool Begins(std::string_view word, std::string_view head) {
  return head.size() < word.size() && word.substr(0, head.size()) == head;
}

}  // namespace

std::optional<ViewInputKind> ViewInputKindOf(std::string_view head, bool whole) {
  const std::optional<ViewInputKind> undecided;
  if (head.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    head.remove_prefix(kByteOrderMark.size());
  } else if (!whole && Begins(kByteOrderMark, head)) {
    return undecided;
  }
  // A blank line holds only blanks and ends in LF, in CR LF, or with the
  // text (where a last CR is dropped too).
  std::size_t i = 0;
  for (;;) {
    while (i < head.size() && IsBlank(head[i])) ++i;
    if (i == head.size()) return whole ? ViewInputKind::kRecord : undecided;
    if (head[i] == '\n') {
      ++i;
      continue;
    }
    if (head[i] == '\r') {
      if (i + 1 == head.size()) return whole ? ViewInputKind::kRecord : undecided;
      if (head[i + 1] == '\n') {
        i += 2;
        continue;
      }
      return ViewInputKind::kRecord;
    }
    break;
  }
  const std::string_view line = head.substr(i);
  if (line.substr(0, kHeaderWord.size()) == kHeaderWord) return ViewInputKind::kViewText;
  if (!whole && Begins(kHeaderWord, line)) return undecided;
  return ViewInputKind::kRecord;
}

std::optional<TSettingRec> RecordOfBytes(std::string_view bytes) {
  if (bytes.size() < kSettingRecSize) return std::nullopt;
  SettingBytes record{};
  std::memcpy(record.data(), bytes.data(), record.size());
  return DecodeSettingRec(record);
}

bool ParseViewInput(std::string_view bytes, ViewInputKind kind, ViewText& out, ViewTextError& err) {
  if (kind == ViewInputKind::kViewText) return ParseViewText(bytes, out, err);
  const std::optional<TSettingRec> rec = RecordOfBytes(bytes);
  if (!rec) {
    err = ViewTextError{};
    return false;
  }
  out = ViewText{};
  out.rec = *rec;
  return true;
}

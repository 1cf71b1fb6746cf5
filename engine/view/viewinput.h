// An input that holds one view, as the renderer's --settings, --view and
// --zoom-to take it: a view text or a settings record, told apart by their
// first bytes and read from bytes already in memory (the reading of the
// input itself is platform/inputread.h's).
#pragma once

#include <optional>
#include <string_view>

#include "engine/view/settings.h"
#include "engine/view/viewtext.h"

enum class ViewInputKind { kViewText, kRecord };

// The kind of an input that begins with `head`: a view text when its first
// line that is not blank (after an optional UTF-8 byte-order mark; lines and
// blanks as ParseViewText reads them) begins, after its leading blanks, with
// "sorapika-view"; a settings record otherwise (an input of blank lines
// only, an empty one included). Nothing while the bytes that follow `head`
// could still decide it; `whole`: `head` is the whole input, and the answer
// is never nothing. A kind told from `head` is the kind of every input that
// begins with it.
std::optional<ViewInputKind> ViewInputKindOf(std::string_view head, bool whole);

// The record of a settings record: its first kSettingRecSize bytes, as the
// load command reads a settings file (the bytes after them are not looked
// at). Nothing when there are fewer.
std::optional<TSettingRec> RecordOfBytes(std::string_view bytes);

// The view of the whole input `bytes` read as `kind`: a view text parsed by
// ParseViewText (false with its first fault in `err`), or a settings record
// as the extended view of its record (false, with `err` cleared, when there
// are fewer than kSettingRecSize bytes). `out` is written only on success.
bool ParseViewInput(std::string_view bytes, ViewInputKind kind, ViewText& out, ViewTextError& err);

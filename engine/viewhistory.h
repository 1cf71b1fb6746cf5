// The views drawn during a run, for going back and forward as in a browser.
#pragma once

#include <cstddef>
#include <deque>

#include "engine/settings.h"

// The most entries that a history keeps; the oldest go first.
inline constexpr std::size_t kViewHistoryCapacity = 1000;

// True when the two records are the same view: every byte of their file
// layout equal except those of the zoom selector `kakudai` and the gaps,
// which no drawing shows (a drawing's record takes its gaps from the
// panel's staging record, not from the record shown).
bool SameView(const TSettingRec& a, const TSettingRec& b);

// A list of records with a current position. Empty at first; it lives as
// long as its owner and is kept nowhere else.
class ViewHistory {
 public:
  explicit ViewHistory(std::size_t capacity = kViewHistoryCapacity);

  // A drawing of `rec` started. Nothing happens when `rec` is the same view
  // as the current entry. Otherwise the entries after the current one are
  // dropped, `rec` is appended and becomes the current entry, and when more
  // than the capacity are held the oldest is dropped.
  void Record(const TSettingRec& rec);

  bool CanGoBack() const { return !entries_.empty() && position_ > 0; }
  bool CanGoForward() const { return !entries_.empty() && position_ + 1 < entries_.size(); }

  // Makes the entry before (after) the current one current and returns it.
  // Only when CanGoBack() (CanGoForward()).
  const TSettingRec& Back();
  const TSettingRec& Forward();

  std::size_t Size() const { return entries_.size(); }
  // The index of the current entry (0 = the oldest kept); 0 when empty.
  std::size_t Position() const { return position_; }
  // The entry at `index` < Size().
  const TSettingRec& At(std::size_t index) const { return entries_[index]; }

 private:
  std::size_t capacity_;
  std::deque<TSettingRec> entries_;
  std::size_t position_ = 0;
};

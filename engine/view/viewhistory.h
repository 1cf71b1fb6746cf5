// The views drawn during a run, for going back and forward as in a browser.
#pragma once

#include <cstddef>
#include <deque>

#include "engine/view/settings.h"

// The most entries that a history keeps; the oldest go first.
inline constexpr std::size_t kViewHistoryCapacity = 1000;

// True when the two records are the same view: every byte of their file
// layout equal except those of the zoom selector `kakudai` and the gaps,
// which no drawing shows (a drawing's record takes its gaps from the
// panel's staging record, not from the record shown).
bool SameView(const TSettingRec& a, const TSettingRec& b);

// A list of records with a current position and a drawn entry. Empty at
// first; it lives as long as its owner and is kept nowhere else.
//
// The current entry is the one that Back and Forward have reached (the
// window shows it in its panel); the drawn entry is the one of the drawing
// last started (the picture on screen). Going back or forward without
// drawing (the window's draw-on-load off, or a drawing running) moves the
// current entry only; the next drawing brings the two together again.
class ViewHistory {
 public:
  explicit ViewHistory(std::size_t capacity = kViewHistoryCapacity);

  // A drawing of `rec` started. When `rec` is the same view as the current
  // entry, that entry becomes the drawn one and nothing else changes (the
  // entry gone to is drawn); otherwise, when it is the same view as the
  // drawn entry, that entry becomes the current one again (the picture on
  // screen drawn again). Otherwise the entries after the drawn one are
  // dropped, `rec` is appended and becomes the current and the drawn entry,
  // and when more than the capacity are held the oldest is dropped: a new
  // view always follows the picture that was on screen, wherever Back and
  // Forward had gone.
  void Record(const TSettingRec& rec);

  bool CanGoBack() const { return !entries_.empty() && position_ > 0; }
  bool CanGoForward() const { return !entries_.empty() && position_ + 1 < entries_.size(); }

  // Makes the entry before (after) the current one current and returns it;
  // the drawn entry stays. Only when CanGoBack() (CanGoForward()).
  const TSettingRec& Back();
  const TSettingRec& Forward();

  std::size_t Size() const { return entries_.size(); }
  // The index of the current entry (0 = the oldest kept); 0 when empty.
  std::size_t Position() const { return position_; }
  // The index of the drawn entry; 0 when empty.
  std::size_t Drawn() const { return drawn_; }
  // The entry at `index` < Size().
  const TSettingRec& At(std::size_t index) const { return entries_[index]; }

 private:
  std::size_t capacity_;
  std::deque<TSettingRec> entries_;
  std::size_t position_ = 0;
  std::size_t drawn_ = 0;
};

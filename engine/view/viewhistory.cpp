#include "engine/view/viewhistory.h"

#include <algorithm>

bool SameView(const TSettingRec& a, const TSettingRec& b) {
  TSettingRec bb = b;
  bb.kakudai = a.kakudai;
  bb.gap1 = a.gap1;
  bb.gap2 = a.gap2;
  return SameRecord(a, bb);
}

ViewHistory::ViewHistory(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void ViewHistory::Record(const TSettingRec& rec) {
  if (!entries_.empty()) {
    if (SameView(entries_[position_], rec)) {
      drawn_ = position_;
      return;
    }
    if (SameView(entries_[drawn_], rec)) {
      position_ = drawn_;
      return;
    }
    entries_.erase(entries_.begin() + static_cast<long>(drawn_) + 1, entries_.end());
  }
  entries_.push_back(rec);
  if (entries_.size() > capacity_) entries_.pop_front();
  position_ = drawn_ = entries_.size() - 1;
}

const TSettingRec& ViewHistory::Back() {
  if (CanGoBack()) --position_;
  return entries_[position_];
}

const TSettingRec& ViewHistory::Forward() {
  if (CanGoForward()) ++position_;
  return entries_[position_];
}

#include "web/request_slots.h"

namespace rostermark::web {

RequestSlots::Outcome RequestSlots::Acquire() {
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, slot_wait_, [&] { return !open_ || in_use_ < capacity_; })) {
    return Outcome::kBusy;
  }
  if (!open_) return Outcome::kClosed;
  ++in_use_;
  return Outcome::kAcquired;
}

void RequestSlots::Release() {
  {
    std::lock_guard lock(mu_);
    --in_use_;
  }
  cv_.notify_one();
}

void RequestSlots::SetOpen(bool open) {
  {
    std::lock_guard lock(mu_);
    open_ = open;
  }
  cv_.notify_all();
}

int RequestSlots::InUse() const {
  std::lock_guard lock(mu_);
  return in_use_;
}

}  // namespace rostermark::web

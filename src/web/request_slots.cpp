#include "web/request_slots.h"

#include <algorithm>

namespace rostermark::web {

namespace {
// A job that has waited this long while slots sat idle gets one woken for it.
constexpr std::chrono::milliseconds kLateWake{2};
}  // namespace

RequestSlots::RequestSlots(int capacity, std::chrono::milliseconds slot_wait)
    : slot_wait_(slot_wait), capacity_(capacity) {
  threads_.reserve(static_cast<std::size_t>(capacity) + 1);
  for (int i = 0; i < capacity; ++i) threads_.emplace_back([this] { RunSlot(); });
  threads_.emplace_back([this] { RunTimer(); });
}

RequestSlots::~RequestSlots() {
  SetOpen(false);
  {
    std::lock_guard lock(mu_);
    ending_ = true;
  }
  work_cv_.notify_all();
  timer_cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void RequestSlots::Submit(Job job) {
  {
    std::lock_guard lock(mu_);
    if (open_) {
      // Waking a thread costs more than a short request. While a job started a moment ago,
      // this one is left for whichever slot finishes first; should they all take long, the
      // timer wakes an idle slot for it shortly after.
      const Clock::time_point now = Clock::now();
      line_.push_back({std::move(job), now, now + slot_wait_});
      if (in_use_ == 0 || now - last_start_ >= kLateWake / 2) work_cv_.notify_one();
      if (in_use_ > 0 && timer_asleep_) {  // the job may have to wait: the timer watches it
        timer_asleep_ = false;
        timer_cv_.notify_one();
      }
      return;
    }
  }
  job(Outcome::kClosed);
}

void RequestSlots::SetOpen(bool open) {
  std::deque<Waiting> refused;
  {
    std::lock_guard lock(mu_);
    open_ = open;
    if (!open) refused.swap(line_);
  }
  for (auto& w : refused) w.job(Outcome::kClosed);
}

int RequestSlots::InUse() const {
  std::lock_guard lock(mu_);
  return in_use_;
}

void RequestSlots::RunSlot() {
  std::unique_lock lock(mu_);
  for (;;) {
    work_cv_.wait(lock, [&] { return ending_ || !line_.empty(); });
    if (line_.empty()) return;  // ending, nothing left to run
    Job job = std::move(line_.front().job);
    line_.pop_front();
    ++in_use_;
    last_start_ = Clock::now();
    lock.unlock();
    job(Outcome::kRun);
    job = nullptr;  // whatever the job holds is let go before the slot is
    lock.lock();
    --in_use_;
  }
}

void RequestSlots::RunTimer() {
  std::unique_lock lock(mu_);
  while (!ending_) {
    if (line_.empty()) {
      // While slots run, a job may be queued without waking anyone: look again shortly.
      if (in_use_ > 0) {
        timer_cv_.wait_for(lock, kLateWake);
      } else {
        timer_asleep_ = true;
        timer_cv_.wait(lock);
        timer_asleep_ = false;
      }
      continue;
    }
    const Clock::time_point now = Clock::now();
    const Waiting& front = line_.front();
    if (now < front.due) {
      Clock::time_point next = front.due;
      if (in_use_ < capacity_) {
        if (now >= front.queued + kLateWake) work_cv_.notify_one();
        next = std::min(next, std::max(now, front.queued) + kLateWake);
      }
      timer_cv_.wait_until(lock, next);
      continue;
    }
    Job job = std::move(line_.front().job);
    line_.pop_front();
    lock.unlock();
    job(Outcome::kBusy);
    job = nullptr;
    lock.lock();
  }
}

}  // namespace rostermark::web

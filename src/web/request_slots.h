// The request slots: a pool of `capacity` threads on which requests run, at most `capacity` at
// the same time.
//
// A request is handed in as a job; it waits in line (first come, first served) until a slot is
// free, and is then run on that slot's thread. A job still waiting after `slot_wait` is taken out
// of line and told so; closing the slots takes every waiting job out of line at once (the server
// is being switched off). Each job is called exactly once. Safe on any thread; a job must not
// call back into its RequestSlots.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rostermark::web {

class RequestSlots {
 public:
  // kRun: called on a slot thread, which the job holds until it returns. kBusy: no slot was free
  // within slot_wait (called on the slots' timer thread). kClosed: the slots are closed, or were
  // closed while the job waited (called on the thread that closed them, or in Submit).
  enum class Outcome { kRun, kBusy, kClosed };
  using Job = std::function<void(Outcome)>;

  RequestSlots(int capacity, std::chrono::milliseconds slot_wait);
  ~RequestSlots();  // closes the slots and waits for running jobs to end
  RequestSlots(const RequestSlots&) = delete;
  RequestSlots& operator=(const RequestSlots&) = delete;

  void Submit(Job job);

  // Closed slots refuse every job (and the waiting ones); open ones serve again.
  void SetOpen(bool open);

  // The jobs running on a slot now.
  int InUse() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    Job job;
    Clock::time_point queued;
    Clock::time_point due;  // told kBusy at this time unless run before
  };

  void RunSlot();
  void RunTimer();

  const std::chrono::milliseconds slot_wait_;
  const int capacity_;
  mutable std::mutex mu_;
  std::condition_variable work_cv_;   // a job was queued, or the pool is ending
  std::condition_variable timer_cv_;  // a job waits unwatched, or the pool is ending
  std::deque<Waiting> line_;          // GUARDED_BY(mu_)
  int in_use_ = 0;                    // GUARDED_BY(mu_)
  bool open_ = true;                  // GUARDED_BY(mu_)
  bool ending_ = false;               // GUARDED_BY(mu_)
  bool timer_asleep_ = false;         // waiting without a time limit; GUARDED_BY(mu_)
  Clock::time_point last_start_;      // when a slot last took a job; GUARDED_BY(mu_)
  std::vector<std::thread> threads_;
};

}  // namespace rostermark::web

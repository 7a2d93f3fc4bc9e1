// The request slots: at most `capacity` requests are served at the same time.
//
// A connection thread takes a slot before it runs a request and gives it back afterwards. A
// thread that finds no free slot waits up to `slot_wait`; closing the slots releases every
// waiting thread at once (the server is being switched off). Safe on any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace rostermark::web {

class RequestSlots {
 public:
  enum class Outcome { kAcquired, kBusy, kClosed };

  RequestSlots(int capacity, std::chrono::milliseconds slot_wait)
      : capacity_(capacity), slot_wait_(slot_wait) {}

  // kAcquired: the caller holds a slot and must Release() it. kBusy: none was free within
  // slot_wait. kClosed: the slots are closed, or were closed while waiting.
  Outcome Acquire();
  void Release();

  // Closed slots refuse every Acquire() (and release the waiting ones); open ones serve again.
  void SetOpen(bool open);

  int InUse() const;

 private:
  const int capacity_;
  const std::chrono::milliseconds slot_wait_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int in_use_ = 0;    // GUARDED_BY(mu_)
  bool open_ = true;  // GUARDED_BY(mu_)
};

// Holds one slot for a scope.
class SlotGuard {
 public:
  explicit SlotGuard(RequestSlots& slots) : slots_(slots) {}
  ~SlotGuard() { slots_.Release(); }
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;

 private:
  RequestSlots& slots_;
};

}  // namespace rostermark::web

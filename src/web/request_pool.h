// The pool of request workers: at most `capacity` requests are served at the same time, each on
// a worker thread of the pool (made on demand, kept when idle).
//
// A connection thread hands its request to the pool with Run(), which blocks until the request
// is answered. Running requests on pool threads, not on the connection threads, lets the HTTP
// server close its connections at once when it is switched off, even while a long request (a
// backup of minutes) is still working: SetOpen(false) releases every waiting connection thread,
// and the work itself goes on to its end on its worker, its answer discarded.
// All members are safe on any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace rostermark::web {

class RequestPool {
 public:
  enum class Outcome { kDone, kBusy, kCancelled };

  RequestPool(int capacity, std::chrono::milliseconds slot_wait);
  // Joins the idle workers; a worker still busy with a request is detached and ends on its own.
  ~RequestPool();
  RequestPool(const RequestPool&) = delete;
  RequestPool& operator=(const RequestPool&) = delete;

  // Runs work on a pool worker and waits for it. kBusy: no worker was free within slot_wait
  // (the work never started); kCancelled: the pool was closed before or while waiting (the work may
  // still be running). work must not throw.
  Outcome Run(std::function<void()> work);

  // Closed: releases every waiting caller of Run() with kCancelled, drops queued work, and
  // answers later calls kCancelled at once. Open (the initial state): takes work again.
  void SetOpen(bool open);

  // Workers currently running a request (for tests and monitoring).
  int Busy() const;

 private:
  struct Job;
  struct Shared;
  static void WorkerLoop(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
  std::chrono::milliseconds slot_wait_;
};

}  // namespace rostermark::web

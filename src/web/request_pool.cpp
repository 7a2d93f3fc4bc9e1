#include "web/request_pool.h"

namespace rostermark::web {

struct RequestPool::Job {
  std::function<void()> work;
  bool started = false;
  bool done = false;
  bool cancelled = false;
  std::condition_variable cv;  // guarded by Shared::mu
};

// State shared by the pool object and its workers, so a detached worker never outlives it.
struct RequestPool::Shared {
  mutable std::mutex mu;
  std::condition_variable work_cv;          // a job was queued, or shutdown
  std::deque<std::shared_ptr<Job>> queue;   // GUARDED_BY(mu)
  std::set<std::shared_ptr<Job>> waiting;   // jobs whose caller waits; GUARDED_BY(mu)
  std::vector<std::thread> threads;         // GUARDED_BY(mu)
  int capacity = 0;
  int workers = 0;  // GUARDED_BY(mu)
  int idle = 0;     // GUARDED_BY(mu)
  int busy = 0;     // GUARDED_BY(mu)
  bool shutdown = false;  // GUARDED_BY(mu)
  bool open = true;       // GUARDED_BY(mu)
};

RequestPool::RequestPool(int capacity, std::chrono::milliseconds slot_wait)
    : shared_(std::make_shared<Shared>()), slot_wait_(slot_wait) {
  shared_->capacity = capacity;
}

RequestPool::~RequestPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(shared_->mu);
    shared_->shutdown = true;
    for (auto& job : shared_->waiting) {
      job->cancelled = true;
      job->cv.notify_all();
    }
    shared_->queue.clear();
    threads.swap(shared_->threads);
  }
  shared_->work_cv.notify_all();
  // A worker that is still running a request must not hold up the process: let it finish alone.
  for (auto& t : threads) t.detach();
}

void RequestPool::WorkerLoop(std::shared_ptr<Shared> shared) {
  std::unique_lock lock(shared->mu);
  for (;;) {
    ++shared->idle;
    shared->work_cv.wait(lock, [&] { return shared->shutdown || !shared->queue.empty(); });
    --shared->idle;
    if (shared->shutdown) break;
    std::shared_ptr<Job> job = std::move(shared->queue.front());
    shared->queue.pop_front();
    job->started = true;
    job->cv.notify_all();
    ++shared->busy;
    lock.unlock();
    job->work();
    lock.lock();
    --shared->busy;
    job->done = true;
    job->cv.notify_all();
  }
  --shared->workers;
}

RequestPool::Outcome RequestPool::Run(std::function<void()> work) {
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  std::unique_lock lock(shared_->mu);
  if (shared_->shutdown || !shared_->open) return Outcome::kCancelled;
  shared_->queue.push_back(job);
  shared_->waiting.insert(job);
  // Queued jobs beyond the idle workers need new workers, up to the capacity.
  const int free_workers = shared_->idle - static_cast<int>(shared_->queue.size()) + 1;
  if (free_workers <= 0 && shared_->workers < shared_->capacity) {
    ++shared_->workers;
    shared_->threads.emplace_back(WorkerLoop, shared_);
  } else {
    shared_->work_cv.notify_one();
  }
  Outcome outcome = Outcome::kDone;
  if (!job->cv.wait_for(lock, slot_wait_, [&] { return job->started || job->cancelled; })) {
    // No worker took it in time: it never started, so it can simply be withdrawn.
    std::erase(shared_->queue, job);
    outcome = Outcome::kBusy;
  } else {
    job->cv.wait(lock, [&] { return job->done || job->cancelled; });
    if (!job->done) outcome = Outcome::kCancelled;
  }
  shared_->waiting.erase(job);
  return outcome;
}

void RequestPool::SetOpen(bool open) {
  std::lock_guard lock(shared_->mu);
  shared_->open = open;
  if (open) return;
  shared_->queue.clear();
  for (auto& job : shared_->waiting) {
    job->cancelled = true;
    job->cv.notify_all();
  }
}

int RequestPool::Busy() const {
  std::lock_guard lock(shared_->mu);
  return shared_->busy;
}

}  // namespace rostermark::web

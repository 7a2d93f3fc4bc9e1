/*
 * Polls a file's size on a helper thread: the constructor reports 0 and starts it, the destructor
 * wakes and joins it, then reports once more.
 */
#include "platform/growth_watch.h"

#include <algorithm>

#include "platform/file_size.h"

namespace rostermark::platform {

GrowthWatch::GrowthWatch(ProgressSink& sink, std::string phase, std::string path,
                         std::int64_t expected, std::chrono::milliseconds interval)
    : sink_(sink),
      phase_(std::move(phase)),
      path_(std::move(path)),
      expected_(expected),
      interval_(interval) {
  sink_.Report(phase_, 0, expected_);
  thread_ = std::thread([this] { Poll(); });
}

GrowthWatch::~GrowthWatch() {
  {
    // Set under the mutex, so the change cannot slip between the thread's test of stop_ and its
    // wait.
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  ReportSize();
}

void GrowthWatch::ReportSize() {
  std::int64_t size = std::max<std::int64_t>(GetFileSize64(path_), 0);
  // A negative expected means no cap.
  if (expected_ >= 0) size = std::min(size, expected_);
  sink_.Report(phase_, size, expected_);
}

void GrowthWatch::Poll() {
  std::unique_lock lock(mu_);
  while (!wake_.wait_for(lock, interval_, [this] { return stop_; })) {
    lock.unlock();
    ReportSize();
    lock.lock();
  }
}

}  // namespace rostermark::platform

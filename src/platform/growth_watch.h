// GrowthWatch: reports the size of a file another process is writing, while it writes it.
//
// From construction to destruction a helper thread reads the file's size every interval and
// reports it to the sink as the phase's bytes done, capped at expected (the file may outgrow an
// estimate; the report never shows more done than expected). A missing file (or a folder in its
// place) counts as 0 bytes. The size is the folder entry's (platform/file_size.h).
// The sink must outlive the watch; destruction stops and joins the thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/progress.h"

namespace rostermark::platform {

class GrowthWatch {
 public:
  GrowthWatch(ProgressSink& sink, std::string phase, std::string path, std::int64_t expected,
              std::chrono::milliseconds interval = std::chrono::milliseconds(100));
  ~GrowthWatch();
  GrowthWatch(const GrowthWatch&) = delete;
  GrowthWatch& operator=(const GrowthWatch&) = delete;

 private:
  void Poll();
  void ReportSize();

  ProgressSink& sink_;
  const std::string phase_;
  const std::string path_;
  const std::int64_t expected_;
  const std::chrono::milliseconds interval_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;  // GUARDED_BY(mu_)
  std::thread thread_;
};

}  // namespace rostermark::platform

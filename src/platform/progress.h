// ProgressSink: where a long operation tells how far it has come, while it runs.
//
// An operation reports its current phase ("backup", "verify", ...) and, where it can be
// measured, the bytes done and the bytes expected in that phase (-1 when unknown). Reports are
// advisory: a sink never throws into the operation and may be called from a helper thread of the
// operation as well as its own. NoProgress() discards everything.
#pragma once

#include <cstdint>
#include <string_view>

namespace rostermark::platform {

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // REQUIRES: done <= expected when both are known.
  virtual void Report(std::string_view phase, std::int64_t done = -1,
                      std::int64_t expected = -1) = 0;
};

// A sink that discards every report.
ProgressSink& NoProgress();

}  // namespace rostermark::platform

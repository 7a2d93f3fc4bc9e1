// TestEnv: the host as tests see it: the real one, except for the members a test fixes.
//
// Set the members before handing the object to the code under test (while no other thread
// uses it); an empty member means the real facility. The event log is kept in memory, not
// written to the host (unless real_events is set): TakeEvents() returns what was written.
// The variables are copied from the process when the object is made; change them here rather
// than in the process's environment, which the program reads only at start-up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "support/event_entry.h"

namespace rostermark::testing {

class TestEnv : public platform::RealHostEnv {
 public:
  std::function<platform::LocalDateTime()> now;
  std::function<std::chrono::steady_clock::time_point()> monotonic;
  std::function<std::optional<std::int64_t>(const std::string& folder)> free_bytes;
  std::function<std::chrono::system_clock::time_point()> system_now;
  // The environment variables the code under test sees: the process's own to begin with.
  platform::HostVariables variables = RealHostEnv::Variables();
  // A folder standing in for /proc (meminfo, self/status, self/mountinfo); empty: the real one.
  std::string proc_root;
  // Entries go where the real host sends them (the journal or the debug line, dated by this
  // object's clock), not to TakeEvents().
  bool real_events = false;
  // The program's file locations; empty members: no such file (never the test program's own).
  // testing::ProgramFolder sets them for its folder.
  platform::FileLocations files;

  platform::LocalDateTime Now() const override { return now ? now() : RealHostEnv::Now(); }
  std::chrono::steady_clock::time_point Monotonic() const override {
    return monotonic ? monotonic() : RealHostEnv::Monotonic();
  }
  std::chrono::system_clock::time_point SystemNow() const override {
    return system_now ? system_now() : RealHostEnv::SystemNow();
  }
  std::optional<std::int64_t> FreeBytes(const std::string& folder) const override {
    return free_bytes ? free_bytes(folder) : RealHostEnv::FreeBytes(folder);
  }
  const platform::HostVariables& Variables() const override { return variables; }
  std::string ProcRoot() const override {
    return proc_root.empty() ? RealHostEnv::ProcRoot() : proc_root;
  }
  const platform::FileLocations& Files() const override { return files; }
  void WriteEvent(std::int32_t level, std::string_view message) const override {
    if (real_events) return RealHostEnv::WriteEvent(level, message);
    events_.Add(level, message);
  }

  // The entries written since the last call (since the object was made, at first), in the order
  // they were written; forgets them. Safe on any thread. A copy of the object starts with none.
  std::vector<EventEntry> TakeEvents() const { return events_.Take(); }

 private:
  mutable EventRecord events_;
};

}  // namespace rostermark::testing

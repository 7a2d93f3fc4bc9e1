/*
 * Implements the real host's Env by forwarding to the system clocks and the platform functions.
 * One shared object serves the whole process: RealEnv hands it out as const, and
 * SetEventSourceName changes the source name that WriteEvent passes on.
 */
#include "platform/env.h"

#include <utility>

#include "platform/drives.h"
#include "platform/host_event_log.h"
#include "platform/program_path.h"

namespace rostermark::platform {

RealHostEnv::RealHostEnv(FileLocations files)
    : variables_(ReadHostVariables()), files_(std::move(files)) {}

LocalDateTime RealHostEnv::Now() const { return LocalNow(); }

std::chrono::steady_clock::time_point RealHostEnv::Monotonic() const {
  return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point RealHostEnv::SystemNow() const {
  return std::chrono::system_clock::now();
}

std::optional<std::int64_t> RealHostEnv::FreeBytes(const std::string& folder) const {
  // The qualifier is needed: a plain FreeBytes would name this method and call itself.
  return platform::FreeBytes(folder);
}

void RealHostEnv::WriteEvent(std::int32_t level, std::string_view message) const {
  WriteHostEvent(*this, event_source_, level, message);
}

namespace {

RealHostEnv& TheRealHost() {
  // Built on the first call, once even if threads race for it.
  static RealHostEnv env(LocateFiles(ResolveOwnExecutable()));
  return env;
}

}  // namespace

const Env& RealEnv() { return TheRealHost(); }

void SetEventSourceName(std::string name) { TheRealHost().SetEventSource(std::move(name)); }

}  // namespace rostermark::platform

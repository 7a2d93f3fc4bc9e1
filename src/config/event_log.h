// The event log: one entry per report, type error (level 1), warning (2) or information (4),
// written through the host (platform::Env::WriteEvent): the real host sends it to the systemd
// journal or its debug line on standard error (platform/host_event_log.h), a test's host keeps
// it. Safe on any thread; never throws.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/env.h"

namespace rostermark {

inline constexpr std::int32_t kEventError = 1;
inline constexpr std::int32_t kEventWarning = 2;
inline constexpr std::int32_t kEventInformation = 4;

inline void WriteEventLog(const platform::Env& env, std::int32_t ALevel,
                          std::string_view AMessage) {
  env.WriteEvent(ALevel, AMessage);
}

}  // namespace rostermark

// The event-log writer: one entry per report, type error (level 1), warning (2) or information
// (level 4).
//
// Entries go to the systemd journal (SYSLOG_IDENTIFIER = the event source name, event
// identifier 123, category 0). When the source name is empty or the journal cannot be reached,
// or ROSTERMARK_EVENTLOG=stderr is set, the debug line "%d\t%s\t%s" (level, local date and time,
// message) goes to standard error instead. Safe on any thread; never throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace rostermark {

inline constexpr std::int32_t kEventError = 1;
inline constexpr std::int32_t kEventWarning = 2;
inline constexpr std::int32_t kEventInformation = 4;

// Sets the event source name, and the host whose clock dates the debug line and whose
// variables may ask for standard error (it must outlive every writer). REQUIRES: called at
// start-up, before any other thread runs.
void SetEventSourceName(std::string name, const platform::Env& env = platform::RealEnv());
const std::string& EventSourceName();

void WriteEventLog(std::int32_t ALevel, std::string_view AMessage);

}  // namespace rostermark

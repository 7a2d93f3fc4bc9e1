// The host's event log, as the real host (platform/env.h) writes it: one entry per report, type
// error (level 1), warning (2) or information (level 4).
//
// Entries go to the systemd journal (SYSLOG_IDENTIFIER = the event source name, event
// identifier 123, category 0), on Windows to the event log under the event source
// (platform/event_sink.h). When the source name is empty or the log cannot be reached,
// or ROSTERMARK_EVENTLOG=stderr is set (env's variables), the debug line "%d\t%s\t%s" (level,
// local date and time by env's clock in the settings file's locale formats, message) goes to
// standard error instead, in one write. Safe on any thread; never throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rostermark::platform {

class Env;

void WriteHostEvent(const Env& env, const std::string& source, std::int32_t level,
                    std::string_view message);

}  // namespace rostermark::platform

// The host's own event log and standard error, for host_event_log.cpp: the systemd journal on
// Linux, the Windows event log (ReportEvent) on Windows. Safe on any thread; nothing throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rostermark::platform {

// Writes one entry under the event source's name: type error (level 1), warning (2) or
// information (4), event identifier 123, category 0. False when the log did not take it (no log
// to reach, the source refused), so that the caller can write the debug line instead.
bool SendToEventLog(const std::string& source, std::int32_t level, std::string_view message);

// Writes line to standard error in one write, so that lines of concurrent callers do not mix.
void WriteToStandardError(std::string_view line);

}  // namespace rostermark::platform

// The settings of the status page, the metrics and the operation journal: section "Monitoring"
// of the settings file, read afresh on every call (like every other setting), the journal's
// place, and the metrics token of the secrets file.
//
//   BackupMaxAgeHours  a backup older than this is marked stale on the status page (default 26;
//                      values below 1 give the default)
//   AllowFrom          remote callers allowed to read /status and /metrics: comma-separated
//                      IPv4/IPv6 addresses and CIDR networks (default empty: local callers only)
//   JournalRotateKB    the journal is rotated when it would grow past this (default 10240)
// Each reads the files of the host it is given (env.Files()). Safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/env.h"

namespace rostermark {

inline constexpr std::int32_t kDefaultBackupMaxAgeHours = 26;
inline constexpr std::int32_t kDefaultJournalRotateKB = 10240;

std::int32_t GetBackupMaxAgeHours(const platform::Env& env);
std::string GetMonitoringAllowFrom(const platform::Env& env);
std::int64_t GetJournalRotateBytes(const platform::Env& env);

// env.Files().journal: beside the program, its path with the extension replaced by ".journal".
std::string GetJournalFileName(const platform::Env& env);

// "MetricsToken" of the secrets file: empty when the file is missing or does not set it;
// nullopt when the file exists but is refused (readable by others, unreadable), so that the
// caller fails closed.
std::optional<std::string> GetMetricsToken(const platform::Env& env);

}  // namespace rostermark

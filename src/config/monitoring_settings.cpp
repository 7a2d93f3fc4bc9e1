/*
 * Reads the monitoring settings, replacing numbers below 1 with their defaults, and fetches the
 * metrics token from the separate secrets file. The token's result keeps an unset value apart from
 * a refused file, so callers must test the optional before its text.
 */
#include "config/monitoring_settings.h"

#include "config/settings.h"
#include "platform/error.h"
#include "platform/secrets_file.h"

namespace rostermark {
namespace {
constexpr char kSection[] = "Monitoring";
}

std::int32_t GetBackupMaxAgeHours(const platform::Env& env) {
  const std::int32_t hours =
      OpenSettingsFile(env).ReadInteger(kSection, "BackupMaxAgeHours", kDefaultBackupMaxAgeHours);
  return hours < 1 ? kDefaultBackupMaxAgeHours : hours;
}

std::string GetMonitoringAllowFrom(const platform::Env& env) {
  return OpenSettingsFile(env).ReadString(kSection, "AllowFrom", "");
}

std::int64_t GetJournalRotateBytes(const platform::Env& env) {
  std::int32_t kb =
      OpenSettingsFile(env).ReadInteger(kSection, "JournalRotateKB", kDefaultJournalRotateKB);
  if (kb < 1) kb = kDefaultJournalRotateKB;
  // Widened before multiplying: 2097152 KB is 2^31 bytes, one more than int32 holds.
  return static_cast<std::int64_t>(kb) * 1024;
}

std::string GetJournalFileName(const platform::Env& env) { return env.Files().journal; }

std::optional<std::string> GetMetricsToken(const platform::Env& env) {
  if (platform::NothingAt(platform::SecretsFileName(env))) return "";
  try {
    return platform::OpenSecretsFile(env).ReadString(platform::kSecretsSection, "MetricsToken", "");
  } catch (const Exception&) {
    // An empty string here would look the same as no token being set.
    return std::nullopt;
  }
}

}  // namespace rostermark

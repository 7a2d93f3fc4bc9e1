#include "config/monitoring_settings.h"

#include <sys/stat.h>

#include <cerrno>

#include "config/settings.h"
#include "platform/error.h"
#include "platform/program_path.h"
#include "platform/secrets_file.h"

namespace rostermark {
namespace {
constexpr char kSection[] = "Monitoring";
}

std::int32_t GetBackupMaxAgeHours() {
  const std::int32_t hours =
      OpenSettingsFile().ReadInteger(kSection, "BackupMaxAgeHours", kDefaultBackupMaxAgeHours);
  return hours < 1 ? kDefaultBackupMaxAgeHours : hours;
}

std::string GetMonitoringAllowFrom() {
  return OpenSettingsFile().ReadString(kSection, "AllowFrom", "");
}

std::int64_t GetJournalRotateBytes() {
  std::int32_t kb =
      OpenSettingsFile().ReadInteger(kSection, "JournalRotateKB", kDefaultJournalRotateKB);
  if (kb < 1) kb = kDefaultJournalRotateKB;
  return static_cast<std::int64_t>(kb) * 1024;
}

std::string GetJournalFileName() { return platform::Files().journal; }

std::optional<std::string> GetMetricsToken() {
  struct stat st {};
  if (lstat(platform::SecretsFileName().c_str(), &st) != 0 && errno == ENOENT) return "";
  try {
    return platform::OpenSecretsFile().ReadString(platform::kSecretsSection, "MetricsToken", "");
  } catch (const Exception&) {
    return std::nullopt;
  }
}

}  // namespace rostermark

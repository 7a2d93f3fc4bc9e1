// The table of keys against the service that reads them: each default the table names (and so
// the shipped settings file and the manual) is the one the accessor uses, a number below the
// least value the table names gives that default, and the shipped settings file reads as the
// defaults with nothing for --check-config to report.
#include "config/settings_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "config/monitoring_settings.h"
#include "config/settings.h"
#include "config/settings_lint.h"
#include "config/settings_template.h"
#include "config/settings_warnings.h"
#include "platform/error.h"
#include "platform/ini_file.h"
#include "support/program_folder.h"

namespace rostermark {
namespace {

constexpr char kNone[] = "<none>";

std::string OrNone(const std::string& value) { return value.empty() ? kNone : value; }

// What the service makes of each key of the fixed sections, as text; kNone where it has no
// value.
const std::map<std::string, std::function<std::string()>>& Readers() {
  static const std::map<std::string, std::function<std::string()>> kReaders = {
      {"PortNumber", [] { return std::to_string(GetPortNumber()); }},
      {"LocalNumber",
       []() -> std::string {
         try {
           return GetLocalNumber();
         } catch (const Exception&) {
           return kNone;
         }
       }},
      {"FirebirdPort",
       [] {
         const auto port = GetFirebirdPort();
         return port ? std::to_string(*port) : kNone;
       }},
      {"CustomPassword", [] { return OrNone(GetCustomPassword()); }},
      {"BackupTimeoutSeconds",
       [] { return std::to_string(GetToolTimeLimit(ToolRun::kBackup).count()); }},
      {"MaintenanceTimeoutSeconds",
       [] { return std::to_string(GetToolTimeLimit(ToolRun::kMaintenance).count()); }},
      {"HeaderTimeoutSeconds",
       [] { return std::to_string(GetToolTimeLimit(ToolRun::kHeader).count()); }},
      {"ToolTimeoutSeconds",
       [] { return std::to_string(GetToolTimeLimit(ToolRun::kSwitch).count()); }},
      {"MaxSessions", [] { return std::to_string(GetMaxSessions()); }},
      {"MaxConnections", [] { return std::to_string(GetConnectionSettings().max_connections); }},
      {"MaxConnectionsPerAddress",
       [] { return std::to_string(GetConnectionSettings().max_per_address); }},
      {"RequestHeaderTimeoutSeconds",
       [] { return std::to_string(GetConnectionSettings().header_deadline.count()); }},
      {"ServiceWaitSeconds", [] { return std::to_string(GetServiceWaitSeconds()); }},
      {"SupportCAFile", [] { return OrNone(GetSupportCAFile()); }},
      {"SupportTimeoutSeconds", [] { return std::to_string(GetSupportTimeoutSeconds()); }},
      {"ShortDateFormat", [] { return GetLocaleFormats().short_date; }},
      {"LongTimeFormat", [] { return GetLocaleFormats().long_time; }},
      {"AllowFrom", [] { return GetMonitoringAllowFrom(); }},
      {"BackupMaxAgeHours", [] { return std::to_string(GetBackupMaxAgeHours()); }},
      {"JournalRotateKB", [] { return std::to_string(GetJournalRotateBytes() / 1024); }},
  };
  return kReaders;
}

std::string Default(const SettingKey& key) {
  return key.fallback ? std::string(*key.fallback) : kNone;
}

// Every key of the fixed sections has a reader here, and every reader a key in the table.
TEST(SettingsKeys, EveryKeyOfTheTableIsOneTheServiceReads) {
  std::map<std::string, int> seen;
  for (const SettingsSection& section : SettingsSections()) {
    if (section.free_keys) continue;
    for (const SettingKey& key : section.keys) {
      EXPECT_TRUE(Readers().contains(std::string(key.name)))
          << key.name << ": no reader in this test";
      ++seen[std::string(key.name)];
    }
  }
  for (const auto& [name, reader] : Readers()) {
    EXPECT_EQ(seen[name], 1) << name << " is not in the table once";
  }
}

TEST(SettingsKeys, DefaultsAreTheOnesTheServiceUses) {
  testing::ProgramFolder folder(false);  // no settings file: every default holds
  for (const SettingsSection& section : SettingsSections()) {
    if (section.free_keys) continue;
    for (const SettingKey& key : section.keys) {
      const auto reader = Readers().find(std::string(key.name));
      if (reader == Readers().end()) continue;  // reported above
      EXPECT_EQ(reader->second(), Default(key)) << key.name;
      // An empty value is the same as none.
      folder.WriteSettings("[" + std::string(section.name) + "]\n" + std::string(key.name) + "=\n");
      EXPECT_EQ(reader->second(), Default(key)) << key.name << " empty";
      std::remove(folder.SettingsFile().c_str());
    }
  }
}

TEST(SettingsKeys, NumbersBelowTheLeastValueGiveTheDefault) {
  testing::ProgramFolder folder(false);
  for (const SettingsSection& section : SettingsSections()) {
    for (const SettingKey& key : section.keys) {
      if (!key.minimum) continue;
      const auto reader = Readers().find(std::string(key.name));
      ASSERT_NE(reader, Readers().end()) << key.name;
      const auto write = [&](std::int32_t value) {
        folder.WriteSettings("[" + std::string(section.name) + "]\n" + std::string(key.name) + "=" +
                             std::to_string(value) + "\n");
      };
      write(*key.minimum - 1);
      EXPECT_EQ(reader->second(), Default(key)) << key.name;
      write(*key.minimum);
      EXPECT_EQ(reader->second(), std::to_string(*key.minimum)) << key.name;
    }
  }
}

TEST(SettingsKeys, ShippedSettingsFileReadsAsTheDefaults) {
  testing::ProgramFolder folder(false);
  const std::string text = SettingsFileTemplate();
  folder.WriteSettings(text);
  EXPECT_EQ(SettingsFileProblems(), std::vector<std::string>{});
  EXPECT_EQ(SettingsWarnings(), std::vector<std::string>{});
  const platform::IniFile file(folder.SettingsFile());
  for (const SettingsSection& section : SettingsSections()) {
    for (const SettingKey& key : section.keys) {
      if (section.free_keys) {
        EXPECT_EQ(file.ReadString(section.name, key.name, kNone), Default(key)) << key.name;
        continue;
      }
      EXPECT_EQ(Readers().at(std::string(key.name))(), Default(key)) << key.name;
      // Present, set or commented out, so that the administrator sees it.
      const std::string line = std::string(key.name) + "=" + std::string(key.fallback.value_or(""));
      EXPECT_NE(text.find("\n" + std::string(key.fallback ? "" : ";") + line + "\n"),
                std::string::npos)
          << line;
    }
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
}

TEST(SettingsKeys, SecretsExampleHoldsEveryKeyEmpty) {
  const std::string text = SecretsFileTemplate();
  EXPECT_EQ(text.find("[Secrets]"), text.find('['));
  for (const SettingKey& key : SecretsSection().keys) {
    EXPECT_NE(text.find("\n" + std::string(key.name) + "=\n"), std::string::npos) << key.name;
  }
}

}  // namespace
}  // namespace rostermark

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

// Stands for "no value" on both sides of a comparison, so that a reader's result and the table's
// default can be compared as plain strings.
constexpr char kNone[] = "<none>";

// For accessors that report an unset key as an empty string.
std::string OrNone(const std::string& value) { return value.empty() ? kNone : value; }

// What the service makes of each key of the fixed sections, as text; kNone where it has no
// value.
const std::map<std::string, std::function<std::string(const platform::Env&)>>& Readers() {
  // The map is keyed by the key name without its section, so a name may occur only once across the
  // fixed sections. A reader takes the environment at each call and can therefore be asked again
  // after the settings file changes. Results are put into the unit of the key: JournalRotateKB
  // divides the accessor's bytes by 1024 before the comparison.
  static const std::map<std::string, std::function<std::string(const platform::Env&)>> kReaders = {
      {"PortNumber", [](const platform::Env& env) { return std::to_string(GetPortNumber(env)); }},
      {"LocalNumber",
       [](const platform::Env& env) -> std::string {
         try {
           return GetLocalNumber(env);
         } catch (const Exception&) {
           // A missing local number is an error to the accessor; here it counts as a key without a
           // default.
           return kNone;
         }
       }},
      {"FirebirdPort",
       [](const platform::Env& env) {
         const auto port = GetFirebirdPort(env);
         // The port is optional, and an unset one has to become the marker to match a table entry
         // without a fallback.
         return port ? std::to_string(*port) : kNone;
       }},
      {"CustomPassword", [](const platform::Env& env) { return OrNone(GetCustomPassword(env)); }},
      {"BackupTimeoutSeconds",
       [](const platform::Env& env) {
         return std::to_string(GetToolTimeLimit(env, ToolRun::kBackup).count());
       }},
      {"MaintenanceTimeoutSeconds",
       [](const platform::Env& env) {
         return std::to_string(GetToolTimeLimit(env, ToolRun::kMaintenance).count());
       }},
      {"HeaderTimeoutSeconds",
       [](const platform::Env& env) {
         return std::to_string(GetToolTimeLimit(env, ToolRun::kHeader).count());
       }},
      {"ToolTimeoutSeconds",
       [](const platform::Env& env) {
         return std::to_string(GetToolTimeLimit(env, ToolRun::kSwitch).count());
       }},
      {"MaxSessions", [](const platform::Env& env) { return std::to_string(GetMaxSessions(env)); }},
      {"MaxConnections",
       [](const platform::Env& env) {
         return std::to_string(GetConnectionSettings(env).max_connections);
       }},
      {"MaxConnectionsPerAddress",
       [](const platform::Env& env) {
         return std::to_string(GetConnectionSettings(env).max_per_address);
       }},
      {"RequestHeaderTimeoutSeconds",
       [](const platform::Env& env) {
         return std::to_string(GetConnectionSettings(env).header_deadline.count());
       }},
      {"ServiceWaitSeconds",
       [](const platform::Env& env) { return std::to_string(GetServiceWaitSeconds(env)); }},
      {"SupportCAFile", [](const platform::Env& env) { return OrNone(GetSupportCAFile(env)); }},
      {"SupportTimeoutSeconds",
       [](const platform::Env& env) { return std::to_string(GetSupportTimeoutSeconds(env)); }},
      {"ShortDateFormat",
       [](const platform::Env& env) { return GetLocaleFormats(env).short_date; }},
      {"LongTimeFormat", [](const platform::Env& env) { return GetLocaleFormats(env).long_time; }},
      {"AllowFrom", [](const platform::Env& env) { return GetMonitoringAllowFrom(env); }},
      {"BackupMaxAgeHours",
       [](const platform::Env& env) { return std::to_string(GetBackupMaxAgeHours(env)); }},
      {"JournalRotateKB",
       [](const platform::Env& env) { return std::to_string(GetJournalRotateBytes(env) / 1024); }},
  };
  return kReaders;
}

// A fallback that is present but empty gives "", not the marker. A key read through OrNone must
// therefore have no fallback in the table, while one returned as it stands, such as AllowFrom, is
// compared with the empty text itself.
std::string Default(const SettingKey& key) {
  return key.fallback ? std::string(*key.fallback) : kNone;
}

// Every key of the fixed sections has a reader here, and every reader a key in the table.
TEST(SettingsKeys, EveryKeyOfTheTableIsOneTheServiceReads) {
  std::map<std::string, int> seen;
  for (const SettingsSection& section : SettingsSections()) {
    // Sections with free keys are left out because their key names are not a fixed set that
    // accessors could be matched with.
    if (section.free_keys) continue;
    for (const SettingKey& key : section.keys) {
      EXPECT_TRUE(Readers().contains(std::string(key.name)))
          << key.name << ": no reader in this test";
      ++seen[std::string(key.name)];
    }
  }
  for (const auto& [name, reader] : Readers()) {
    // Indexing adds a zero for a name the table lacks, so a missing key is reported as 0 and a
    // repeated one as 2 or more.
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
      // The first reading is made with no settings file at all, the second with a file that holds
      // just this key and no value.
      EXPECT_EQ(reader->second(folder.Env()), Default(key)) << key.name;
      // An empty value is the same as none.
      folder.WriteSettings("[" + std::string(section.name) + "]\n" + std::string(key.name) + "=\n");
      EXPECT_EQ(reader->second(folder.Env()), Default(key)) << key.name << " empty";
      // The next key's first check needs the file to be absent again; otherwise it would run
      // against this key's file.
      std::remove(folder.SettingsFile().c_str());
    }
  }
}

TEST(SettingsKeys, NumbersBelowTheLeastValueGiveTheDefault) {
  testing::ProgramFolder folder(false);
  for (const SettingsSection& section : SettingsSections()) {
    for (const SettingKey& key : section.keys) {
      // Only keys with a least value take part. With a minimum of 1, for example, 0 must give the
      // table's default and 1 must be read as "1", which tests both sides of the limit.
      if (!key.minimum) continue;
      const auto reader = Readers().find(std::string(key.name));
      // A key with a minimum but no reader ends the test here, since the iterator is dereferenced
      // below.
      ASSERT_NE(reader, Readers().end()) << key.name;
      // Replaces the whole settings file with one section and one key, so no earlier value can
      // affect the reading.
      const auto write = [&](std::int32_t value) {
        folder.WriteSettings("[" + std::string(section.name) + "]\n" + std::string(key.name) + "=" +
                             std::to_string(value) + "\n");
      };
      write(*key.minimum - 1);
      EXPECT_EQ(reader->second(folder.Env()), Default(key)) << key.name;
      write(*key.minimum);
      EXPECT_EQ(reader->second(folder.Env()), std::to_string(*key.minimum)) << key.name;
    }
  }
}

TEST(SettingsKeys, ShippedSettingsFileReadsAsTheDefaults) {
  testing::ProgramFolder folder(false);
  const std::string text = SettingsFileTemplate();
  folder.WriteSettings(text);
  // The file check and the startup warnings are separate functions, and the shipped text has to
  // satisfy both with an empty list.
  EXPECT_EQ(SettingsFileProblems(folder.Env()), std::vector<std::string>{});
  EXPECT_EQ(SettingsWarnings(folder.Env()), std::vector<std::string>{});
  // Free keys have no reader in the map, so they are looked up directly in the parsed file.
  const platform::IniFile file(folder.SettingsFile());
  for (const SettingsSection& section : SettingsSections()) {
    for (const SettingKey& key : section.keys) {
      if (section.free_keys) {
        // The marker is passed as the value for a missing key, so a key absent from the file
        // agrees with a table entry that has no fallback and with no other.
        EXPECT_EQ(file.ReadString(section.name, key.name, kNone), Default(key)) << key.name;
        continue;
      }
      EXPECT_EQ(Readers().at(std::string(key.name))(folder.Env()), Default(key)) << key.name;
      // Present, set or commented out, so that the administrator sees it.
      const std::string line = std::string(key.name) + "=" + std::string(key.fallback.value_or(""));
      // A key K with fallback 5 must appear as the line "K=5", and one without a fallback as
      // ";K=". The line breaks on both sides pin the match to a whole line, so a longer key name
      // or value, or a mention within a sentence, does not count.
      EXPECT_NE(text.find("\n" + std::string(key.fallback ? "" : ";") + line + "\n"),
                std::string::npos)
          << line;
    }
  }
  std::istringstream lines(text);
  // The limit of 100 applies to bytes without the line feed, so a character outside ASCII counts
  // more than once.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
}

TEST(SettingsKeys, SecretsExampleHoldsEveryKeyEmpty) {
  const std::string text = SecretsFileTemplate();
  // The first bracket in the text has to open the [Secrets] header, so neither another section nor
  // a comment containing "[" may come before it.
  EXPECT_EQ(text.find("[Secrets]"), text.find('['));
  for (const SettingKey& key : SecretsSection().keys) {
    // The line break directly after the equals sign proves that the example carries no value for
    // the key.
    EXPECT_NE(text.find("\n" + std::string(key.name) + "=\n"), std::string::npos) << key.name;
  }
}

}  // namespace
}  // namespace rostermark

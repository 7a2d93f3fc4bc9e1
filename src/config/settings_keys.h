// The keys of the settings and secrets files, each with its type, default, range and meaning:
// the one table from which the settings check (config/settings_lint.h) knows the keys, and from
// which the shipped settings file, the secrets example and the manual page are written
// (config/settings_template.h, packaging/), so that none of them names a key the service does
// not read or leaves out one it does. The accessors (config/settings.h,
// config/monitoring_settings.h) keep their defaults where they read them; the unit tests hold
// them to this table. Constant data; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace rostermark {

struct SettingKey {
  std::string_view name;  // as the file spells it (letter case is ignored when read)
  std::string_view type;  // for the reader: "integer", "text", "path", "folder", ...
  bool number;            // read as an integer: decimal, "0x"/"$" hexadecimal, signed
  // The value in effect when the key is absent or empty; nullopt when there is none (the key is
  // required, or its absence means something of its own, told in meaning).
  std::optional<std::string_view> fallback;
  // Numbers below it give the default (fallback).
  std::optional<std::int32_t> minimum;
  std::string_view meaning;  // sentences, each ending with a full stop
};

struct SettingsSection {
  std::string_view name;
  std::string_view meaning;
  // Any key name is read (a drive letter, a service name); keys then lists the entries that
  // the shipped file holds.
  bool free_keys;
  std::vector<SettingKey> keys;
};

// The sections of the settings file, in the order the shipped file has them.
const std::vector<SettingsSection>& SettingsSections();

// The section "Secrets" of the secrets file.
const SettingsSection& SecretsSection();

}  // namespace rostermark
